# One helper per test area: vardis_add_test(NAME SOURCES a.cpp ... LIBS lib ... LABELS label ...)
# Every test also carries the label "unit" (set on the tests/ directory).
# Every test has a timeout, so that a hang fails in minutes rather than at
# ctest's default of 1500 s: generous for a busy machine or a sanitizer build,
# and four times that for tests labelled "slow".
set(VARDIS_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may take")
set(VARDIS_SLOW_TEST_TIMEOUT 1200 CACHE STRING "Seconds a test labelled slow may take")
find_package(GTest REQUIRED)
include(GoogleTest)

function(vardis_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vardis_testhost GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(timeout ${VARDIS_TEST_TIMEOUT})
  if("slow" IN_LIST T_LABELS)
    set(timeout ${VARDIS_SLOW_TEST_TIMEOUT})
  endif()
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    # Discovered tests can carry one label only; run such an executable as one test.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${timeout})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${timeout})
  endif()
endfunction()
