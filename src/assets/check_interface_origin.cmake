# Refuses to pack an interface built for another service origin than the host's: the page would call
# one origin and the host admit only the other. The interface build records its origin in
# service-origin.txt (vite.config.js); `make` builds both from the one setting, OMBRIX_SERVICE_ORIGIN.
#   cmake -DDIST=<ui dist> -DEXPECTED=<OMBRIX_SERVICE_ORIGIN> -P check_interface_origin.cmake
set(stamp "${DIST}/service-origin.txt")
set(rebuild "rebuild it with `make ui`, or `OMBRIX_SERVICE_ORIGIN=${EXPECTED} npx vite build`")
if(NOT EXISTS "${stamp}")
  message(FATAL_ERROR "${DIST} does not say which service origin it was built for: ${rebuild}")
endif()
file(STRINGS "${stamp}" built LIMIT_COUNT 1)

# The host's setting in the form the interface records (lower case, no trailing slash, no port 443).
string(TOLOWER "${EXPECTED}" expected)
string(REGEX REPLACE "/+$" "" expected "${expected}")
string(REGEX REPLACE ":0*443$" "" expected "${expected}")

if(NOT built STREQUAL expected)
  message(FATAL_ERROR "the interface in ${DIST} was built for the service origin ${built}, "
                      "but the host is configured for ${expected} (OMBRIX_SERVICE_ORIGIN): ${rebuild}")
endif()
