#pragma once
// Stand-in for outgoing e-mail: every code "sent" is written to the log (that is the mailbox) and kept in
// memory so that development tools can read it with GET /api/dev/mailbox (only with --dev-mailbox).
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

  void send(const MailMessage& message);
  // Newest first.
  std::vector<MailMessage> latest(const std::string& email);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<MailMessage>> boxes_;
  std::deque<std::string> order_;
};

}  // namespace devservice
