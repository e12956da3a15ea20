#pragma once
#include <memory>
#include <string>

#include "platform/shell/app.hpp"

namespace platform::updater {

// A release that a check found: what is needed to download, verify and install it later.
struct FoundUpdate {
  std::string version;
  std::string download_url;
  std::string signature;
};

// The update facility, registered as the plugin "updater"; its settings come from the
// configuration's "updater" block.
std::shared_ptr<shell::Plugin> updater_plugin();

}  // namespace platform::updater
