# plenvok_add_test(NAME SOURCES ... LIBS ...)
# Every test program is a GoogleTest binary named *_tests in bin/; tools/test.sh
# runs each one (natively, or under Wine for the 64-bit Windows build) and adds
# up the results.
function(plenvok_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "_tests$")
    message(FATAL_ERROR "test program ${name} must be named *_tests")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()
