#pragma once
#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform::updater {

// A semantic version (SemVer 2.0). Numbers are kept as their digits, so any length compares
// right; build metadata is kept but never takes part in precedence.
struct Version {
  std::string major, minor, patch;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// "1.2.3", "v1.2.3-rc.1+build.5", ...; the error says what is wrong with the text.
std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace platform::updater
