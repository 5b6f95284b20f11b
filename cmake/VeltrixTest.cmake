# veltrix_test(<name> SOURCES ... [LIBS ...]) adds a GoogleTest program run by
# CTest (under Wine in the Windows build, through the cross-compiling emulator).
function(veltrix_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} veltrix_test_support GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(T_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${T_PROPERTIES})
  endif()
endfunction()
