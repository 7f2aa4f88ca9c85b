// Deployment settings, fixed when the host is configured (CMake cache variables). They live in one
// translation unit so that changing them rebuilds only that file.
#pragma once

#include <string_view>

namespace ombrix {

// OMBRIX_SERVICE_ORIGIN: the one service origin the host admits (as configured, not yet normalised).
std::string_view configuredServiceOrigin();

// OMBRIX_DEV_CA_FILE: an extra CA bundle trusted on top of the system store. Development builds only;
// empty unless the build was configured with it.
std::string_view developmentCaFile();

}  // namespace ombrix
