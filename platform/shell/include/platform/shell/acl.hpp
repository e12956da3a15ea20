#pragma once
#include <boost/json/object.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/url_pattern.hpp"

namespace platform::shell {

// --- permission data ---------------------------------------------------------

struct Permission {
  std::string identifier;  // "allow-<command>" or "deny-<command>", "_" written as "-"
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSet {
  std::string identifier = "default";
  std::string description;
  // Permissions of the same manifest by identifier, or "<manifest key>:<identifier>".
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::string key;
  std::optional<PermissionSet> default_set;
  std::vector<Permission> permissions;  // ordered by identifier

  const Permission* find(std::string_view identifier) const;
};

// {"key", "commandPrefix", "commands", "default"}: an allow- and a deny- permission for every
// command (its key is the prefix and the name), and the default set when given.
PermissionManifest permission_manifest_from_json(const boost::json::object& json);

// The shell's command groups, the overall "shell" default set, the process facility and the
// update facility, as built into the shell.
std::vector<PermissionManifest> platform_permission_manifests();

// --- capability --------------------------------------------------------------

// A glob over window and web-view labels: "*" any run, "?" one character, "[...]" a class
// ("!" or "^" first negates), "\" escapes.
class WindowPattern {
 public:
  const std::string& text() const { return text_; }
  bool matches(std::string_view label) const;

 private:
  friend WindowPattern compile_window_pattern(std::string_view text);
  struct Token {
    enum Kind { literal, any_one, any_run, set } kind;
    std::string chars;  // literal: the char; set: ranges as pairs (lo, hi)
    bool negated = false;
  };
  static bool match_from(const std::vector<Token>& tokens, std::size_t t, std::string_view s);
  std::string text_;
  std::vector<Token> tokens_;
};

// Throws std::invalid_argument when the glob is malformed.
WindowPattern compile_window_pattern(std::string_view text);

struct Capability {
  std::vector<std::string> windows;      // label globs
  std::vector<std::string> webviews;     // label globs
  bool local = false;                    // the shell's own local origin
  std::vector<std::string> remote;       // URL patterns, in order
  std::vector<std::string> permissions;  // "<manifest key>:<identifier>", in order
};

// The caller of a page-to-native call, as the shell saw it: the local origin of the shell, or
// the URL of the calling top-level document.
struct CallerOrigin {
  bool local = false;
  std::string url;
};

struct AccessEntry {
  bool local = false;          // the local page; otherwise a remote pattern
  std::string remote_pattern;  // its text as written in the capability
  std::optional<UrlPattern> url_pattern;
  std::vector<WindowPattern> window_patterns;
  std::vector<WindowPattern> webview_patterns;
};

using AllowedCommandTable = std::map<std::string, std::vector<AccessEntry>>;

struct ResolvedAcl {
  AllowedCommandTable allowed;
  AllowedCommandTable denied;
  bool has_app_manifest = false;
};

// Resolves the capability against the manifests: for every granted permission in order and
// every command it allows, one entry per origin (local first, then the remote patterns), each
// with its own compiled patterns, never merged. Throws when a permission is unknown or a pattern
// does not compile.
ResolvedAcl resolve_capability(const std::vector<PermissionManifest>& manifests,
                               const Capability& capability, bool has_app_manifest);

struct CallContext {
  std::string command;
  std::string webview_label;
  std::string window_label;
  CallerOrigin origin;
};

// True when the capability lets this call through.
bool acl_allows(const ResolvedAcl& acl, const CallContext& call);

}  // namespace platform::shell
