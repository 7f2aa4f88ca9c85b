/*
 * Stores and reads development mail, keeping the newest kPerAddress messages per address and at
 * most kAddresses addresses.
 */
#include "dev_mailbox.h"

#include "log.h"

namespace devservice {

void DevMailbox::send(const MailMessage& message) {
  if (!enabled_) return;
  logInfo("dev_mailbox", {{"to", message.email}, {"purpose", message.purpose}, {"code", message.code}});
  std::lock_guard lock(mutex_);
  auto [it, inserted] = boxes_.try_emplace(message.email);
  if (inserted) {
    order_.push_back(message.email);
    // Eviction follows first arrival, not latest mail: the address that entered first goes, even
    // if it just received a message.
    if (order_.size() > kAddresses) {
      boxes_.erase(order_.front());
      order_.pop_front();
    }
  }
  it->second.push_front(message);
  if (it->second.size() > kPerAddress) it->second.pop_back();
}

std::vector<MailMessage> DevMailbox::latest(const std::string& email) {
  std::lock_guard lock(mutex_);
  auto it = boxes_.find(email);
  if (it == boxes_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace devservice
