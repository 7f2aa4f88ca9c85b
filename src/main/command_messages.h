// The sentences host commands fail with. They are shown to the user as they are.
#pragma once

namespace ombrix::messages {

inline constexpr const char* kVaultUnavailable = "系统安全存储暂不可用";
inline constexpr const char* kSessionRestoreFailed = "无法恢复登录，请重新登录";
inline constexpr const char* kTokenInvalid = "登录凭证格式无效";
inline constexpr const char* kSessionWriteFailed = "登录仅保留在当前窗口，系统安全存储暂不可用";
inline constexpr const char* kSessionClearFailed = "本机登录清理未完成，请重试";

// externalUrl refuses with kLinkInvalid when the text has no scheme, contains a backslash, fails
// to parse or has no host, and with kHttpsOnly for any other scheme or an embedded user name or
// password.
inline constexpr const char* kLinkInvalid = "链接无效";
inline constexpr const char* kHttpsOnly = "只支持HTTPS外部链接";
inline constexpr const char* kBrowserFailed = "无法打开系统浏览器";

inline constexpr const char* kExitConfirmTitle = "退出 Ombrix View？";
inline constexpr const char* kExitConfirmText = "仍有进行中的操作或未发送内容。";
inline constexpr const char* kExitConfirmDetail =
    "关闭窗口不会取消服务端已接受的任务，但未发送的内容可能会丢失。";
inline constexpr const char* kExitConfirmFailed = "无法打开退出确认";

// chartImageBytes refuses with kImageTooLarge above 40,000,000 characters, with kImageDataInvalid
// for Base64 that is not canonical, and with kImageFormatInvalid when the decoded bytes lack the
// PNG signature.
inline constexpr const char* kImageTooLarge = "图片尺寸过大";
inline constexpr const char* kImageDataInvalid = "图片数据无效";
inline constexpr const char* kImageFormatInvalid = "图片格式无效";
inline constexpr const char* kImageSaveFailed = "图片保存失败";
inline constexpr const char* kSaveDialogFailed = "无法打开保存窗口";
inline constexpr const char* kPngFilterName = "PNG图片";
inline constexpr const char* kSaveDialogTitle = "保存图片";

inline constexpr const char* kSmokeOnly = "仅构建检查可用";
inline constexpr const char* kProbeOpenFailed = "创建安全存储检查失败";
inline constexpr const char* kProbeWriteFailed = "安全存储写入失败";
inline constexpr const char* kProbeReadFailed = "安全存储读取失败";
inline constexpr const char* kProbeCleanupFailed = "安全存储检查清理失败";
inline constexpr const char* kReportWriteFailed = "检查结果保存失败";
inline constexpr const char* kCheckWindowMissing = "检查窗口不存在";
inline constexpr const char* kCheckCloseFailed = "检查关闭请求失败";

// Bridge-level refusals (not host commands).
inline constexpr const char* kInternalError = "内部错误";
inline constexpr const char* kUnknownOperation = "宿主不支持此操作";
inline constexpr const char* kUntrustedCaller = "此页面无权调用宿主";
inline constexpr const char* kBadArguments = "参数无效";

}  // namespace ombrix::messages
