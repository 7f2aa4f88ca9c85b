// Argument rules of the host commands, kept free of any platform code so they can be tested alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// A value, or the user-facing sentence explaining why there is none.
template <typename T>
struct Checked {
  std::optional<T> value;
  std::string refusal;

  static Checked accept(T value) { return {std::move(value), {}}; }
  static Checked refuse(std::string refusal) { return {std::nullopt, std::move(refusal)}; }
};

inline constexpr size_t kMaxTokenBytes = 16384;
inline constexpr size_t kMaxImageBase64Chars = 40'000'000;
inline constexpr std::string_view kDefaultChartName = "Ombrix-View-chart.png";

// session_write: 1 to 16,384 bytes of UTF-8.
bool tokenLengthValid(std::string_view token);

// session_write: a valid length and no U+0000, which the credential store would cut the secret at.
bool tokenStorable(std::string_view token);

// open_external: the canonical form (IDN as punycode) of an absolute https URL without user name or
// password. Needs a UTF-8 LC_CTYPE for international domain names.
Checked<std::string> externalUrl(std::string_view text);

bool hasPngSignature(std::string_view bytes);

// save_chart_png steps 1 to 3: the PNG bytes, or the sentence explaining the refusal.
Checked<std::string> chartImageBytes(std::string_view base64);

// save_chart_png step 4: the name offered in the save dialog.
std::string suggestedPngName(std::string_view requested);

}  // namespace ombrix
