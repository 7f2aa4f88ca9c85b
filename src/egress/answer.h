// How an egress operation answers the page: one JSON value or one error text, from any thread.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrix::egress {

struct Answer {
  std::function<void(nlohmann::json)> value;
  std::function<void(std::string)> error;
};

// Pushes an event to the page ("ws.message"); callable from any thread, delivered in call order.
using EmitEvent = std::function<void(std::string event, nlohmann::json payload)>;

// The texts the page may show.
namespace messages {
inline constexpr const char* kOutOfScope = "请求地址不支持";
inline constexpr const char* kInvalidRequest = "请求参数无效";
inline constexpr const char* kTooManyRequests = "请求过多，请稍后重试";
inline constexpr const char* kUnknownRequest = "请求不存在或已结束";
inline constexpr const char* kCancelled = "Request cancelled";
inline constexpr const char* kNetwork = "网络连接失败";
inline constexpr const char* kTimeout = "网络请求超时";
inline constexpr const char* kTls = "安全连接校验失败";
inline constexpr const char* kSocketClosed = "实时连接已关闭";
inline constexpr const char* kSocketFailed = "实时连接失败";
}  // namespace messages

}  // namespace ombrix::egress
