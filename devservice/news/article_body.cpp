/*
 * Builds the Markdown body of a generated news article and holds a switch plus two records for one
 * development-only article whose body is full of script tags, event handlers, frames and script
 * URLs that the client must show only as text. The switch is a process-wide atomic flag.
 * hostileNewsItem and hostileNewsDetail both derive the publication time from `nowMs` rounded down
 * to the minute. So the archive record and its detail agree when both are built within the same
 * minute.
 */
#include "news/article_body.h"

#include <atomic>

namespace devservice {
namespace {

constexpr int64_t kMinuteMs = 60'000;
// Atomic so that every request thread can read the flag without a lock, whichever thread wrote it.
std::atomic<bool> hostileNews{false};
constexpr const char* kHostileTitle = "开发用：含恶意标记的测试快讯";
constexpr const char* kHostileSummary = "这条快讯的正文含脚本、事件属性与内嵌框架，只能显示为文字。";

// The markup is only returned as Markdown text here and never executed; each payload tags the
// shared global with a different word, so the one that ran can be told apart.
std::string hostileContent() {
  return "## 正文里的恶意标记\n\n"
         "<script>window.__ombrixHostileRan = 'script'</script>\n\n"
         "<img src=\"x\" onerror=\"window.__ombrixHostileRan = 'onerror'\">\n\n"
         "[点我](javascript:window.__ombrixHostileRan='link') 与 <a href=\"javascript:window.__ombrixHostileRan='anchor'\">锚点</a>\n\n"
         "<iframe src=\"javascript:parent.__ombrixHostileRan='iframe'\"></iframe>\n\n"
         "<svg><script>window.__ombrixHostileRan = 'svg'</script><circle r=\"4\" onload=\"window.__ombrixHostileRan='svg-onload'\"/></svg>\n\n"
         "<div style=\"background:url(javascript:window.__ombrixHostileRan='css')\">样式背景</div>\n\n"
         "<form action=\"javascript:window.__ombrixHostileRan='form'\"><button>提交</button></form>\n\n"
         "以上内容都应只显示为文字或无害标记。";
}

}  // namespace

std::string articleBody(std::string_view title, std::string_view summary, std::string_view source,
                        const std::string& url, std::string_view coin) {
  // The body is assembled in one buffer in reading order: summary, an event section that repeats
  // the title, a key-points list, an optional image, and the source link.
  std::string body;
  body.append(summary).append("\n\n## 事件经过\n\n").append(title);
  body.append("。消息发布后，市场参与者对后续进展保持关注，相关项目与机构尚未给出更多细节。\n\n");
  body.append("## 要点\n\n");
  body.append("- 消息来源：").append(source).append("\n");
  // An empty coin prints a placeholder instead of leaving the list item blank.
  body.append("- 涉及币种：").append(coin.empty() ? std::string_view("暂无") : coin).append("\n");
  body.append("- 后续进展以官方公告为准\n\n");
  // The image is written only when a coin is given, since the coin is both its alt text and its
  // file name; coin "BTC" gives an image path ending in "BTC.png".
  if (!coin.empty()) {
    body.append("![").append(coin).append("](https://bin.bnbstatic.com/static/assets/logos/").append(coin).append(".png)\n\n");
  }
  body.append("原文链接：[").append(source).append("](").append(url).append(")\n\n");
  body.append("本文内容由公开报道整理，不构成投资建议。");
  return body;
}

void setHostileNews(bool on) { hostileNews.store(on); }
bool hostileNewsOn() { return hostileNews.load(); }

nlohmann::json hostileNewsItem(int64_t nowMs) {
  return {{"id", std::string(kHostileNewsId)},
          {"title", kHostileTitle},
          {"summary", kHostileSummary},
          {"url", "https://newswire.example.com/articles/dev-hostile"},
          {"source", "开发测试"},
          {"topic", "security"},
          {"published_ms", nowMs / kMinuteMs * kMinuteMs},
          {"coins", nlohmann::json::array()},
          {"revision", 1},
          {"related_sources",
           nlohmann::json::array({{{"url", "javascript:window.__ombrixHostileRan='related'"},
                                   {"source", "恶意来源"},
                                   {"title", "不应出现的链接"},
                                   {"summary", ""},
                                   {"published_ms", nowMs / kMinuteMs * kMinuteMs}}})}};
}

nlohmann::json hostileNewsDetail(int64_t nowMs) {
  // The detail reuses the item's source, topic, time, URL and related sources, so both records
  // describe the same article.
  const auto item = hostileNewsItem(nowMs);
  return {{"title", kHostileTitle},        {"content", hostileContent()},    {"source", item["source"]},
          {"topic", item["topic"]},        {"published_ms", item["published_ms"]}, {"translated", false},
          {"native_chinese", true},        {"content_status", "ready"},      {"content_kind", "article"},
          {"url", item["url"]},            {"revision", 1},                  {"related_sources", item["related_sources"]}};
}

}  // namespace devservice
