# veltrix_test(<name> SOURCES ... [LIBS ...]) adds a GoogleTest program run by
# CTest (under Wine in the Windows build, through the cross-compiling emulator).
# Its main fails a run in which no case ran.
function(veltrix_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:veltrix_platform_complete>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} veltrix_test_support veltrix_test_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "quick")
  if(T_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${T_PROPERTIES})
  endif()
endfunction()

# veltrix_e2e_test(<name> SOURCES ... [LIBS ...] [TARGETS ...] [SHARDS n]
#                  [TIMEOUT seconds]) adds an end-to-end program, registered
# once per target of VELTRIX_E2E_TARGETS that it runs (TARGETS, default
# both): <name>_native, in SHARDS parts that run side by side, and
# <name>_windows, which alone takes the lock on the build's Wine prefix. A
# target the build leaves out is said so at configure time.
function(veltrix_e2e_test name)
  cmake_parse_arguments(T "" "SHARDS;TIMEOUT" "SOURCES;LIBS;TARGETS" ${ARGN})
  if(NOT T_TARGETS)
    set(T_TARGETS native windows)
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:veltrix_platform_complete>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} veltrix_test_support veltrix_test_main)
  foreach(target IN LISTS T_TARGETS)
    if(NOT target IN_LIST VELTRIX_E2E_TARGETS)
      message(STATUS "${name}: the ${target} target is left out of this build (VELTRIX_E2E_TARGETS)")
      continue()
    endif()
    if(target STREQUAL "native" AND T_SHARDS GREATER 1)
      math(EXPR last "${T_SHARDS} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME ${name}_native_${shard} COMMAND ${name})
        set_tests_properties(${name}_native_${shard} PROPERTIES
          ENVIRONMENT "VELTRIX_E2E_TARGETS=native;GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}"
          LABELS "e2e;native;quick" TIMEOUT ${T_TIMEOUT})
      endforeach()
      continue()
    endif()
    add_test(NAME ${name}_${target} COMMAND ${name})
    set_tests_properties(${name}_${target} PROPERTIES ENVIRONMENT "VELTRIX_E2E_TARGETS=${target}" TIMEOUT ${T_TIMEOUT})
    if(target STREQUAL "windows")
      # The prefix's registry and drive letters are shared by every Windows row.
      set_tests_properties(${name}_${target} PROPERTIES RESOURCE_LOCK wine-registry LABELS "e2e;windows")
    else()
      set_tests_properties(${name}_${target} PROPERTIES LABELS "e2e;native;quick")
    endif()
  endforeach()
endfunction()
