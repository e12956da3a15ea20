#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/updater/version.hpp"

namespace platform::updater {

// One release as the server's version manifest offers it for one platform:
//   {"version": "0.1.8", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}, ...}}
struct Release {
  std::string version_text;  // as the manifest writes it
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of the whole ".minisig" text, as given
};

// The error names what is missing or mistyped.
std::expected<Release, std::string> read_version_manifest(std::string_view json,
                                                          std::string_view platform);

// The platform key of this build ("linux-x86_64", "windows-x86_64", ...).
std::string_view this_platform();

}  // namespace platform::updater
