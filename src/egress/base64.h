// Standard Base64 (RFC 4648, padded): bytes cross the page bridge as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrix::egress {

std::string encodeBase64(std::string_view bytes);
// Nothing when the text is not canonical padded Base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace ombrix::egress
