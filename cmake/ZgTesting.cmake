# GoogleTest and the target of the threaded tests, when the tests are built.
if(ZG_BUILD_TESTS)
    if(CMAKE_CROSSCOMPILING AND WIN32)
        # No GoogleTest package exists for the cross target: build Debian's sources.
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                         SYSTEM)
    else()
        find_package(GTest REQUIRED)
    endif()

    # Tests that run several threads at once are also built into the target
    # `threaded_tests`, which the ThreadSanitizer run builds and runs (label "threaded").
    add_custom_target(threaded_tests)
endif()

# Qt wants a private runtime directory for the tests and the programs they start.
set(ZG_TEST_RUNTIME_DIR ${PROJECT_BINARY_DIR}/xdg-runtime)
file(MAKE_DIRECTORY ${ZG_TEST_RUNTIME_DIR})
file(CHMOD ${ZG_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# zg_add_gtest(name SOURCES ... [LIBS ...] [THREADED] [GUI])
# GUI tests run on Qt's offscreen platform.
function(zg_add_gtest name)
    cmake_parse_arguments(ARG "THREADED;GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    zg_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${name} COMMAND ${name})
    # A hang fails in minutes, not at ctest's default of 25.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    set(labels "")
    if(ARG_THREADED)
        list(APPEND labels threaded)
        add_dependencies(threaded_tests ${name})
    endif()
    if(ARG_GUI)
        list(APPEND labels gui)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT
            "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${ZG_TEST_RUNTIME_DIR}")
    endif()
    if(labels)
        set_tests_properties(${name} PROPERTIES LABELS "${labels}")
    endif()
endfunction()
