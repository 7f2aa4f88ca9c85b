# The host build packs only an interface built for its own service origin: a table of what the interface
# recorded (service-origin.txt) against the host's setting, run through the check the build uses.
#   cmake -DCHECK=<check_interface_origin.cmake> -DSCRATCH_DIR=<directory> -P interface_origin_check.cmake
cmake_policy(SET CMP0007 NEW)
set(cases
  # recorded by the interface | host setting | packed?
  "https://localhost:8443|https://localhost:8443|yes"
  "https://svc.example|https://svc.example:443|yes"
  "https://svc.example|https://SVC.example/|yes"
  "https://[::1]:8443|https://[::1]:8443|yes"
  "https://localhost:8443|https://svc.example|no"
  "https://svc.example|https://svc.example:8443|no"
  "|https://localhost:8443|no")  # an interface that recorded nothing
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 recorded)
  list(GET fields 1 setting)
  list(GET fields 2 packed)
  file(REMOVE_RECURSE "${SCRATCH_DIR}")
  file(MAKE_DIRECTORY "${SCRATCH_DIR}")
  if(NOT recorded STREQUAL "")
    file(WRITE "${SCRATCH_DIR}/service-origin.txt" "${recorded}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIST=${SCRATCH_DIR} -DEXPECTED=${setting} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(outcome yes)
  else()
    set(outcome no)
  endif()
  if(NOT outcome STREQUAL packed)
    list(APPEND failures "interface '${recorded}', host '${setting}': packed=${outcome}, expected ${packed}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH_DIR}")
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
