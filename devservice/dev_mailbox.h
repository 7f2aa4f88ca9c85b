#pragma once
// Outgoing e-mail. The service has no mail transport of its own: only the development mailbox
// (--dev-mailbox) delivers, by writing every code "sent" to the log and keeping it in memory so that
// development tools can read it with GET /api/dev/mailbox. Without it nothing can be delivered, and the
// sign-in flows refuse to send codes (see available()).
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace devservice {

struct MailMessage {
  std::string email;
  std::string purpose;  // "login", "register", "password_reset"
  std::string code;
  int64_t sentAtMs = 0;
  int64_t expiresAtMs = 0;
};

class DevMailbox {
 public:
  static constexpr size_t kPerAddress = 10;
  static constexpr size_t kAddresses = 5000;

  explicit DevMailbox(bool enabled) : enabled_(enabled) {}

  // False when no mail can be delivered: codes must then not be issued at all.
  bool available() const { return enabled_; }
  // Delivers (logs and keeps) the message when available; otherwise drops it unseen.
  void send(const MailMessage& message);
  // Newest first.
  std::vector<MailMessage> latest(const std::string& email);

 private:
  const bool enabled_;
  std::mutex mutex_;
  std::map<std::string, std::deque<MailMessage>> boxes_;
  std::deque<std::string> order_;
};

}  // namespace devservice
