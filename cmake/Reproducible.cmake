# The same sources give the same veltrix.exe, wherever they are checked out
# and whenever they are built.

# No checkout or build folder in what the compiler writes (debug information,
# __FILE__).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

# Archive members carry no dates, owners or modes.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

# The PE header's time stamp (and the checksum over it) would be the time of
# the link. With VELTRIX_SOURCE_DATE_EPOCH (tools/release gives the commit's
# time) the linker writes that time; without it, none.
set(VELTRIX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
    "Seconds since 1970 written as the PE time stamp; empty writes 0")
if(VELTRIX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VELTRIX_SOURCE_DATE_EPOCH})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_C_LINKER_LAUNCHER})
elseif(VELTRIX_SOURCE_DATE_EPOCH STREQUAL "")
  add_link_options(-Wl,--no-insert-timestamp)
else()
  message(FATAL_ERROR "VELTRIX_SOURCE_DATE_EPOCH is not a number of seconds: ${VELTRIX_SOURCE_DATE_EPOCH}")
endif()
