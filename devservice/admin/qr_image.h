#pragma once
#include <string>

namespace devservice {
// An SVG data URI of the QR code of `text` (black modules on white, with the quiet zone).
std::string qrImageDataUri(const std::string& text);
}  // namespace devservice
