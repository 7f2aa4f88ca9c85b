// Turning the path of a request for an embedded asset into a table key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// Percent-decodes and checks the path of a request ("/assets/index.js" -> "assets/index.js";
// "/" -> "index.html"). Anything that could step outside the table's plain relative keys gives
// nullopt: "." or ".." segments, empty segments, backslashes, an absolute or drive path, control
// characters, malformed or percent-encoded dots and separators.
std::optional<std::string> assetKeyForRequestPath(std::string_view requestPath);

}  // namespace ombrix
