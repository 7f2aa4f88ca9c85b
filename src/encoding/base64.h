// Standard Base64 (RFC 4648): "+/" alphabet, "=" padding to a multiple of four. Bytes cross the page
// bridge as this text (request and answer bodies, socket messages, chart images).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

std::string encodeBase64(std::string_view bytes);
// Nothing unless the text is canonical: padded, no white space or other characters, zero bits after
// the last symbol.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace ombrix
