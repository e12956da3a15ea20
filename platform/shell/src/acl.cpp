#include "platform/shell/acl.hpp"

namespace platform::shell {
namespace {

bool label_matches(const std::vector<std::string>& patterns, const std::string& label) {
  for (const auto& p : patterns)
    if (p == label) return true;
  return false;
}

}  // namespace

bool acl_allows(const ResolvedAcl& acl, const CallContext& call) {
  if (acl.denied.contains(call.command)) return false;
  auto it = acl.allowed.find(call.command);
  if (it == acl.allowed.end()) return false;
  for (const AccessEntry& e : it->second) {
    // Remote patterns are matched once URL patterns are compiled; until then only local pages.
    const bool origin_ok = e.local && call.origin.local;
    if (origin_ok && (label_matches(e.webview_patterns, call.webview_label) ||
                      label_matches(e.window_patterns, call.window_label)))
      return true;
  }
  return false;
}

}  // namespace platform::shell
