# Registers the tests of the test executable with ctest, one entry per test
# suite: each suite runs in a process of its own, its tests one after another,
# so that the start of the executable (its libraries take most of a short
# test's time) is paid once a suite rather than once a test. A failing test is
# named in its suite's output. The suites named in APART (with commas between)
# run one process per test instead. Run after each build of the executable:
#   cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D TIMEOUT=... -D APART=A,B -P suites.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${listed}):\n${listing}")
endif()

string(REPLACE "," ";" APART "${APART}")
set(script "")
function(add_entry name filter)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT} ENVIRONMENT XDG_DATA_HOME=)\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

set(suite "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line is not indented and ends its name with a dot, a test's
  # line is indented; either may carry a comment on its parameters.
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST APART)
      add_entry("${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([^ ]+)( +#.*)?$" AND suite IN_LIST APART)
    add_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite:\n${listing}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
