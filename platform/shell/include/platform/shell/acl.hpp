#pragma once
#include <map>
#include <string>
#include <vector>

namespace platform::shell {

// The caller of a page-to-native call, as the shell saw it: the local origin of the shell, or
// the URL of the calling top-level document.
struct CallerOrigin {
  bool local = false;
  std::string url;
};

struct AccessEntry {
  bool local = false;          // the local page; otherwise a remote pattern
  std::string remote_pattern;  // its text as written in the capability
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
};

using AllowedCommandTable = std::map<std::string, std::vector<AccessEntry>>;

struct ResolvedAcl {
  AllowedCommandTable allowed;
  AllowedCommandTable denied;
  bool has_app_manifest = false;
};

struct CallContext {
  std::string command;
  std::string webview_label;
  std::string window_label;
  CallerOrigin origin;
};

// True when the capability lets this call through.
bool acl_allows(const ResolvedAcl& acl, const CallContext& call);

}  // namespace platform::shell
