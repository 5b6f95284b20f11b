# cmake -DSOURCE=<tree> -DBUILD=<folder> -P WindowsLauncher.cmake
# Brings the Windows launcher and the programs the end-to-end suites run under
# Wine up to date with the sources, configuring the Windows build folder first
# when it is new.
if(NOT EXISTS "${BUILD}/CMakeCache.txt")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset windows -B "${BUILD}"
                  WORKING_DIRECTORY "${SOURCE}" COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}"
                        --target veltrix standin_javaw runexact holdopen regdump regdeny regset boxtext resave
                COMMAND_ERROR_IS_FATAL ANY)
