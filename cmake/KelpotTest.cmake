# SPDX-License-Identifier: MIT
# The third-party test archives: beside the checkout by default, or where KELPOT_TESTDATA_DIR
# (a cache variable, or the environment variable of that name at configure time) points. The
# tests that read them skip, saying why, when they are absent; configuring says so too.
if(DEFINED ENV{KELPOT_TESTDATA_DIR} AND NOT DEFINED CACHE{KELPOT_TESTDATA_DIR})
  set(_kelpot_testdata_default "$ENV{KELPOT_TESTDATA_DIR}")
else()
  set(_kelpot_testdata_default "${PROJECT_SOURCE_DIR}/../shared/testdata/zip")
endif()
set(KELPOT_TESTDATA_DIR "${_kelpot_testdata_default}" CACHE PATH
    "Folder of the third-party ZIP archives the extractor's tests read")
if(KELPOT_TESTS)
  file(GLOB _kelpot_testdata "${KELPOT_TESTDATA_DIR}/*")
  list(LENGTH _kelpot_testdata _kelpot_testdata_count)
  if(_kelpot_testdata_count EQUAL 0)
    message(WARNING "kelpot: no test archives in ${KELPOT_TESTDATA_DIR}: the tests that read "
                    "them will be skipped (set KELPOT_TESTDATA_DIR to their folder)")
  else()
    message(STATUS "kelpot: ${_kelpot_testdata_count} test archive files in ${KELPOT_TESTDATA_DIR}")
  endif()
endif()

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
    KELPOT_TESTDATA_ZIP="${KELPOT_TESTDATA_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
