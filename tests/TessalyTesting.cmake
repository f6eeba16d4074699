# Helpers every test folder uses, so that each test is registered the same way.

function(tessaly_add_subfolders dir)
    file(GLOB children RELATIVE ${dir} ${dir}/*)
    list(SORT children)
    foreach(child ${children})
        if(EXISTS ${dir}/${child}/CMakeLists.txt)
            add_subdirectory(${dir}/${child})
        endif()
    endforeach()
endfunction()

set(TESSALY_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)

# tessaly_test(NAME name SOURCES ... LIBS ... [GTEST] [TIMEOUT s] [ENV k=v ...] [LABELS ...])
# GoogleTest programs link gtest_main; the rest are Qt Test programs. Every test runs with the
# offscreen platform and SDL's dummy audio unless it sets its own, and keeps its settings in a
# folder of its own.
function(tessaly_test)
    cmake_parse_arguments(T "GTEST" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    tessaly_warnings(${T_NAME})
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(T_GTEST)
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
    else()
        target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set(env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
        LSAN_OPTIONS=suppressions=${TESSALY_LSAN_SUPPRESSIONS}
        TESSALY_SOURCE_DIR=${CMAKE_SOURCE_DIR} TESSALY_BINARY_DIR=${CMAKE_BINARY_DIR}
        XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-config)
    list(APPEND env ${T_ENV})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
