# kelpot_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable, discovered by ctest, built into build/tests so that bin/ holds
# only the programs themselves.
function(kelpot_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KELPOT_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KELPOT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELPOT_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KELPOT_BUILD_BINDIR_REL="${KELPOT_BUILD_BINDIR_REL}"
    KELPOT_BUILD_COMMAND_REL="${KELPOT_BUILD_COMMAND_REL}"
    KELPOT_COMMAND_FROM_BINDIR="${KELPOT_COMMAND_FROM_BINDIR}"
    KELPOT_TESTDATA_ZIP="${PROJECT_SOURCE_DIR}/../shared/testdata/zip")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
