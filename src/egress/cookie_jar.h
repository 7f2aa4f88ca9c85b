// The cookie jar file: private to the user (0600) and replaced atomically.
#pragma once

#include <string>

namespace ombrix::egress {

// Creates the file (and its directory, 0700) when missing and narrows its mode to 0600.
// Returns false when the file cannot be prepared; the egress then keeps cookies in memory only.
bool prepareCookieJar(const std::string& path);

// Writes the contents to a temporary file beside the jar (0600, flushed to disk), then renames it
// over the jar, so a crash leaves either the old or the new jar, never a torn one.
bool replaceCookieJar(const std::string& path, const std::string& contents);

}  // namespace ombrix::egress
