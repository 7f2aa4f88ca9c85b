// File type of an embedded asset, from its extension.
#pragma once

#include <string_view>

namespace ombrix {

// The Content-Type to serve a file with; "application/octet-stream" for unknown extensions.
std::string_view mimeTypeFor(std::string_view path);

}  // namespace ombrix
