#pragma once
// One-line structured logs on stderr: "<utc time> level=<l> event=<e> key=value ...".
// Never pass a token, a password or a captcha answer; e-mail codes appear only in the dev mailbox line.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace devservice {

using LogField = std::pair<std::string_view, std::string>;

void logLine(std::string_view level, std::string_view event, std::initializer_list<LogField> fields = {});
inline void logInfo(std::string_view event, std::initializer_list<LogField> fields = {}) { logLine("info", event, fields); }
inline void logWarn(std::string_view event, std::initializer_list<LogField> fields = {}) { logLine("warn", event, fields); }
inline void logError(std::string_view event, std::initializer_list<LogField> fields = {}) { logLine("error", event, fields); }

}  // namespace devservice
