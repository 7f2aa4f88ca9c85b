#pragma once
// The public dashboard's channels: one combined answer for the channels a screen asks for, each with a
// version, leaving out every channel whose version the client already holds. A dotted name is a
// sub-channel: its data is the member of the same name inside its parent ("news.crypto" is the `crypto`
// member of "news").
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "market_engine.h"

namespace devservice {

const std::vector<std::string>& knownDashboardChannels();
bool isKnownDashboardChannel(const std::string& name);

// Parses the `channels` query value (comma-separated); unknown names are ignored, duplicates dropped.
// Throws ApiError 400 when the list is missing or too long.
std::vector<std::string> parseChannelList(const std::string& text);
// Parses the `versions` query value: a JSON object from channel name to version. Throws ApiError 400.
std::map<std::string, std::string> parseVersions(const std::string& text);

class DashboardBuilder {
 public:
  // `fear` yields the current fear-and-greed record (the same one /api/fear-greed answers).
  DashboardBuilder(const MarketEngine& market, std::function<nlohmann::json()> fear, int64_t nowMs);

  // {channels: {name: {version, data}}, delayed_channels: [], as_of}
  nlohmann::json answer(const std::vector<std::string>& names, const std::map<std::string, std::string>& held);

  // The data of a channel (null when it has none) and its version.
  nlohmann::json data(const std::string& name);
  std::string version(const std::string& name, const nlohmann::json& data) const;

 private:
  const nlohmann::json& topLevel(const std::string& name);
  nlohmann::json build(const std::string& topName);

  const MarketEngine& market_;
  std::function<nlohmann::json()> fear_;
  int64_t nowMs_;
  std::map<std::string, nlohmann::json> built_;
};

}  // namespace devservice
