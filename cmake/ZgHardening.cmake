# The hardening Debian builds its own packages with: checked string and memory
# functions, stack protection, and relocations made read-only at start. Only
# for optimised Linux builds without sanitizers: the checked functions need
# optimisation, the sanitizers bring checks of their own, and other targets'
# toolchains (mingw) lack the runtime parts.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND ZG_SANITIZE STREQUAL "")
    add_compile_options(
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>
        -fstack-protector-strong)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
