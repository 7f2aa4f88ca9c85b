/*
 * Returns the two build-time macro values as string views.
 */
#include "main/deployment.h"

namespace ombrix {

std::string_view configuredServiceOrigin() { return OMBRIX_SERVICE_ORIGIN; }

std::string_view developmentCaFile() { return OMBRIX_DEV_CA_FILE; }

}  // namespace ombrix
