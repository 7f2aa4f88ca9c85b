# A build configured with nothing but the defaults trusts no extra CA: configures a scratch build tree
# from the sources (no options at all) and reads what the deployment settings are compiled with.
#   cmake -DSOURCE_DIR=<sources> -DSCRATCH_DIR=<empty directory> -P default_configuration.cmake
file(REMOVE_RECURSE "${SCRATCH_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${SCRATCH_DIR}" -G "Unix Makefiles"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring with the defaults failed:\n${errors}")
endif()

file(STRINGS "${SCRATCH_DIR}/CMakeCache.txt" ca_setting REGEX "^OMBRIX_DEV_CA_FILE:")
if(NOT ca_setting MATCHES "^OMBRIX_DEV_CA_FILE:[A-Z]+=$")
  message(FATAL_ERROR "the default configuration names a CA: ${ca_setting}")
endif()

file(READ "${SCRATCH_DIR}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(deployment_command "")
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  string(JSON command GET "${commands}" ${index} command)
  if(NOT file MATCHES "/src/")
    continue()  # the host only; the local service knows its own TLS directory
  endif()
  if(command MATCHES "ca\\.pem|\\.dev/tls")
    message(FATAL_ERROR "the default build compiles ${file} with the development CA: ${command}")
  endif()
  if(file MATCHES "/src/main/deployment\\.cpp$")
    set(deployment_command "${command}")
  endif()
endforeach()
if(NOT deployment_command MATCHES "-DOMBRIX_DEV_CA_FILE=\\\\\"\\\\\"")
  message(FATAL_ERROR "the deployment settings are not compiled with an empty CA: ${deployment_command}")
endif()
file(REMOVE_RECURSE "${SCRATCH_DIR}")
message(STATUS "default configuration: no extra CA")
