/*
 * Writes structured log lines to stderr: logLine assembles a UTC timestamp, the level, the event
 * and key=value fields into one string, quoting values through appendValue where needed. It then
 * writes the whole line with a single call under a process-wide mutex.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace devservice {
namespace {

std::mutex logMutex;

std::string utcNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto secs = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// Values with spaces, quotes or control characters are quoted so that a line always stays one line.
void appendValue(std::string& out, const std::string& value) {
  // An empty value is never plain, so it is written as "" and a key is never followed by nothing.
  bool plain = !value.empty();
  for (unsigned char c : value)
    if (c <= ' ' || c == '"' || c == '\\' || c == '=') plain = false;
  if (plain) {
    out += value;
    return;
  }
  out += '"';
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < ' ') {
      char esc[8];
      // A control byte becomes \xNN, so a newline becomes \x0a; bytes from 0x7f upwards pass
      // through unchanged.
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

void logLine(std::string_view level, std::string_view event, std::initializer_list<LogField> fields) {
  std::string line = utcNow();
  line += " level=";
  line += level;
  line += " event=";
  line += event;
  for (const auto& [key, value] : fields) {
    line += ' ';
    line += key;
    line += '=';
    appendValue(line, value);
  }
  line += '\n';
  // The line is built before locking, so the mutex covers only the write, and one fwrite per line
  // keeps lines from concurrent logLine calls whole.
  std::lock_guard lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace devservice
