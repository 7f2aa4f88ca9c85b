#pragma once
// Article bodies of the generated news: Markdown with a heading, paragraphs, a list of key points, a link to
// the publisher and an illustration on the logo host. And, for development builds of the client only, one
// article written to attack the reader (scripts, handlers, frames, script URLs), so that the sanitiser can be
// seen at work against the real feed.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace devservice {

std::string articleBody(std::string_view title, std::string_view summary, std::string_view source,
                        const std::string& url, std::string_view coin);

inline constexpr std::string_view kHostileNewsId = "dev-hostile";
// Whether the news feeds carry the hostile article (development service only); set once at start-up.
void setHostileNews(bool on);
bool hostileNewsOn();
// The archive record of the hostile article, published at `nowMs` rounded down to the minute.
nlohmann::json hostileNewsItem(int64_t nowMs);
// Its detail record.
nlohmann::json hostileNewsDetail(int64_t nowMs);

}  // namespace devservice
