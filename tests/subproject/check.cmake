# Configures and builds the outer project in tests/subproject; fails on any
# error. Run as: cmake -DZG_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#   -DCXX=... -P check.cmake
foreach(step configure build)
    if(step STREQUAL "configure")
        set(command ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CMAKE_CURRENT_LIST_DIR}
            -B ${WORK_DIR} -DZG_SOURCE_DIR=${ZG_SOURCE_DIR} -DCMAKE_CXX_COMPILER=${CXX})
    else()
        set(command ${CMAKE_COMMAND} --build ${WORK_DIR} --target outer_program)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the outer project's ${step} failed:\n${out}")
    endif()
endforeach()
execute_process(COMMAND ${WORK_DIR}/outer_program RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the outer program failed: ${result}")
endif()
