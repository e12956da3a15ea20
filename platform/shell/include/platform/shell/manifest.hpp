#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>
#include <boost/url.hpp>

#include "platform/shell/acl.hpp"

namespace platform::shell {

struct WindowSettings {
  std::string label = "main";
  std::string title;
  boost::urls::url url;  // start page
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool maximized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const SemVer&) const = default;
};

std::optional<SemVer> parse_semver(std::string_view text);  // "M.m.p", no pre-release or build

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::string frontend_dist;
  std::optional<std::string> dev_url;
  bool with_global_script_api = false;
  std::optional<std::string> csp;
  std::vector<std::string> bundle_icons;
  boost::json::object plugins;  // settings per facility, by name, keys in their given order
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string identifier;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom
};

// Asset key ("/index.html") to served bytes.
using AssetMap = std::map<std::string, std::string, std::less<>>;

// The asset served for a path of the local origin: the path itself (empty meaning
// "index.html"), then path + ".html", then path + "/index.html", then "index.html".
const std::string* lookup_asset(const AssetMap& assets, std::string_view path);

struct ApplicationManifest {
  Config config;
  AssetMap assets;
  Icon window_icon;
  PackageInfo package;
  std::vector<PermissionManifest> permission_manifests;  // the platform's, then the client's
  ResolvedAcl acl;
  std::vector<std::string> injected_scripts;  // names of the script APIs, in injection order
};

}  // namespace platform::shell
