# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
# The programs are linked statically so that wine runs them with no DLL beside
# them. Boost is header-only and the same on every system: it is reached through
# a private folder holding only a link to the host's Boost headers, so that no
# other host header can shadow a Windows one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZG_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZG_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(ZG_HOST_BOOST_HEADERS /usr/include/boost CACHE PATH "The host's Boost header folder")
get_property(zg_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT zg_in_try_compile)
    set(zg_boost_folder ${CMAKE_BINARY_DIR}/boost-include)
    if(NOT EXISTS ${zg_boost_folder}/boost/version.hpp)
        file(MAKE_DIRECTORY ${zg_boost_folder})
        file(CREATE_LINK ${ZG_HOST_BOOST_HEADERS} ${zg_boost_folder}/boost SYMBOLIC)
    endif()
    # Boost's own CMake package files live in the host's library folders.
    set(Boost_NO_BOOST_CMAKE ON)
    set(Boost_INCLUDE_DIR ${zg_boost_folder} CACHE PATH "Boost headers for the cross build")
endif()
