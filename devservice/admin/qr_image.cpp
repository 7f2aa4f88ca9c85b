/*
 * Renders text as a QR code and returns it as a base64 SVG data URI. libqrencode builds the module
 * matrix, each dark module becomes a one-unit square in a single SVG path on a white background,
 * and libsodium base64-encodes the markup.
 */
#include "admin/qr_image.h"

#include <qrencode.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>

namespace devservice {

std::string qrImageDataUri(const std::string& text) {
  // Version 0 lets libqrencode pick the smallest symbol that fits the text at error-correction
  // level M. The unique_ptr frees the QRcode on every exit, including the throws below.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) throw std::runtime_error("QR encoding failed");
  const int quiet = 4;
  // The four-module quiet zone goes on every side, so a 21-module symbol gets a 29-unit viewBox
  // and each module is shifted by 4.
  const int size = code->width + 2 * quiet;
  std::string path;
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1)
        path += "M" + std::to_string(x + quiet) + " " + std::to_string(y + quiet) + "h1v1h-1z";
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(size) + " " +
                          std::to_string(size) + "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
                          "fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
  std::string encoded(sodium_base64_encoded_len(svg.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(svg.data()), svg.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_encoded_len counts the terminating NUL that sodium_bin2base64 writes, so
  // dropping the last character leaves only the base64 text.
  encoded.pop_back();
  return "data:image/svg+xml;base64," + encoded;
}

}  // namespace devservice
