/*
 * Turns permission manifests and one capability into an access table, and decides whether a single
 * call passes it. Each manifest read from JSON turns every command into an allow- and a deny-
 * permission, kept sorted for binary search. resolve_capability expands each permission reference,
 * following default sets, and files one access entry per command and origin, each with compiled
 * window and webview globs. acl_allows checks denials before grants, so a matching deny entry
 * always wins.
 */
#include "platform/shell/acl.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <stdexcept>

namespace velundar::embedded {
extern const std::string_view permissions_json;
}

namespace platform::shell {
namespace {

// Command names become permission identifiers with dashes: "read_file" gives "read-file".
std::string dashed(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// A missing key gives an empty list; a present key must hold an array of strings.
std::vector<std::string> strings(const boost::json::object& o, std::string_view key) {
  std::vector<std::string> out;
  if (const auto* v = o.if_contains(key))
    for (const auto& s : v->as_array()) out.emplace_back(s.as_string());
  return out;
}

bool any_matches(const std::vector<WindowPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const WindowPattern& p) { return p.matches(label); });
}

// Resolves permission references against a borrowed list of manifests, which must outlive it.
class Resolver {
 public:
  explicit Resolver(const std::vector<PermissionManifest>& manifests) : manifests_(manifests) {}

  // The commands a reference grants (allowed) and refuses (denied), in order.
  void expand(std::string_view ref, const PermissionManifest* from, int depth,
              std::vector<std::string>& allowed, std::vector<std::string>& denied) const {
    // Default sets can name each other, so nesting past eight levels is refused as a cycle instead
    // of recursing without end.
    if (depth > 8) throw std::invalid_argument("izin kümeleri döngüde: " + std::string(ref));
    const PermissionManifest* m = from;
    std::string_view id = ref;
    // The text before the last colon names the manifest: "fs:allow-read" looks up key "fs" and id
    // "allow-read". A bare id uses `from`, which is null at the top level, so a bare top-level
    // reference is refused as unknown.
    if (auto colon = ref.rfind(':'); colon != std::string_view::npos) {
      m = manifest(ref.substr(0, colon));
      id = ref.substr(colon + 1);
    }
    if (!m) throw std::invalid_argument("bilinmeyen izin: " + std::string(ref));
    // Entries of a default set expand with this manifest as `from`, so bare names inside it
    // resolve here.
    if (id == "default" && m->default_set) {
      for (const auto& p : m->default_set->permissions) expand(p, m, depth + 1, allowed, denied);
      return;
    }
    const Permission* p = m->find(id);
    if (!p) throw std::invalid_argument("bilinmeyen izin: " + std::string(ref));
    allowed.insert(allowed.end(), p->commands_allowed.begin(), p->commands_allowed.end());
    denied.insert(denied.end(), p->commands_denied.begin(), p->commands_denied.end());
  }

 private:
  const PermissionManifest* manifest(std::string_view key) const {
    for (const auto& m : manifests_)
      if (m.key == key) return &m;
    return nullptr;
  }
  const std::vector<PermissionManifest>& manifests_;
};

std::vector<WindowPattern> compile_all(const std::vector<std::string>& globs) {
  std::vector<WindowPattern> out;
  for (const auto& g : globs) out.push_back(compile_window_pattern(g));
  return out;
}

}  // namespace

// The binary search needs `permissions` sorted by identifier, as permission_manifest_from_json
// leaves it.
const Permission* PermissionManifest::find(std::string_view identifier) const {
  auto it =
      std::lower_bound(permissions.begin(), permissions.end(), identifier,
                       [](const Permission& p, std::string_view id) { return p.identifier < id; });
  return it != permissions.end() && it->identifier == identifier ? &*it : nullptr;
}

PermissionManifest permission_manifest_from_json(const boost::json::object& json) {
  PermissionManifest m;
  m.key = std::string(json.at("key").as_string());
  std::string prefix;
  if (const auto* p = json.if_contains("commandPrefix")) prefix = std::string(p->as_string());
  // With prefix "fs." and command "read_file", this adds "allow-read-file" granting "fs.read_file"
  // and "deny-read-file" refusing it.
  for (const auto& command : strings(json, "commands")) {
    m.permissions.push_back({"allow-" + dashed(command), {prefix + command}, {}});
    m.permissions.push_back({"deny-" + dashed(command), {}, {prefix + command}});
  }
  std::sort(m.permissions.begin(), m.permissions.end(),
            [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
  if (json.contains("default"))
    m.default_set = PermissionSet{"default", "", strings(json, "default")};
  return m;
}

std::vector<PermissionManifest> platform_permission_manifests() {
  std::vector<PermissionManifest> out;
  const auto root = boost::json::parse(velundar::embedded::permissions_json);
  for (const auto& m : root.at("manifests").as_array())
    out.push_back(permission_manifest_from_json(m.as_object()));
  return out;
}

// Runs of '*' collapse into one any_run, '?' takes one byte, a backslash makes the next character
// literal, and '[...]' becomes a set.
WindowPattern compile_window_pattern(std::string_view text) {
  using Token = WindowPattern::Token;
  WindowPattern p;
  p.text_ = std::string(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '*') {
      if (p.tokens_.empty() || p.tokens_.back().kind != Token::any_run)
        p.tokens_.push_back({Token::any_run, {}, false});
    } else if (c == '?') {
      p.tokens_.push_back({Token::any_one, {}, false});
    } else if (c == '\\') {
      if (++i == text.size()) throw std::invalid_argument("glob ters bölüyle bitiyor: " + p.text_);
      p.tokens_.push_back({Token::literal, std::string(1, text[i]), false});
    } else if (c == '[') {
      Token set{Token::set, {}, false};
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
        set.negated = true;
        ++j;
      }
      const std::size_t first = j;
      // A ']' right after the opening or the negation is a member, not the end: "[]a]" holds ']'
      // and 'a'.
      for (; j < text.size() && (text[j] != ']' || j == first); ++j) {
        char lo = text[j], hi = lo;
        // Members are stored as lo,hi pairs, a single character as c,c: "[a-cx]" gives "acxx". A
        // '-' just before ']' stays a plain member.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') hi = text[j += 2];
        if (static_cast<unsigned char>(lo) > static_cast<unsigned char>(hi))
          throw std::invalid_argument("glob aralığı ters: " + p.text_);
        set.chars += lo;
        set.chars += hi;
      }
      if (j == text.size()) throw std::invalid_argument("glob sınıfı kapanmıyor: " + p.text_);
      i = j;
      p.tokens_.push_back(std::move(set));
    } else {
      p.tokens_.push_back({Token::literal, std::string(1, c), false});
    }
  }
  return p;
}

bool WindowPattern::match_from(const std::vector<Token>& tokens, std::size_t t,
                               std::string_view s) {
  for (; t < tokens.size(); ++t) {
    const auto& tok = tokens[t];
    if (tok.kind == Token::any_run) {
      // Every length of the run, from zero to the whole remainder, is tried against the remaining
      // tokens, so "a*" matches "a".
      for (std::size_t skip = 0; skip <= s.size(); ++skip)
        if (match_from(tokens, t + 1, s.substr(skip))) return true;
      return false;
    }
    if (s.empty()) return false;
    const unsigned char c = static_cast<unsigned char>(s.front());
    bool ok = false;
    if (tok.kind == Token::any_one) {
      ok = true;
    } else if (tok.kind == Token::literal) {
      ok = static_cast<unsigned char>(tok.chars[0]) == c;
    } else {
      for (std::size_t i = 0; i + 1 < tok.chars.size(); i += 2)
        ok = ok || (static_cast<unsigned char>(tok.chars[i]) <= c &&
                    c <= static_cast<unsigned char>(tok.chars[i + 1]));
      ok = ok != tok.negated;
    }
    if (!ok) return false;
    s.remove_prefix(1);
  }
  // The whole label must be used up: pattern "a" fails on "ab".
  return s.empty();
}

bool WindowPattern::matches(std::string_view label) const { return match_from(tokens_, 0, label); }

ResolvedAcl resolve_capability(const std::vector<PermissionManifest>& manifests,
                               const Capability& capability, bool has_app_manifest) {
  ResolvedAcl acl;
  acl.has_app_manifest = has_app_manifest;
  const Resolver resolver(manifests);
  // A local entry is added when the capability is local, and one per remote pattern; a capability
  // with neither adds no entry, so its commands are never allowed. compile_url_pattern throws
  // std::invalid_argument on a malformed remote pattern.
  auto add = [&](AllowedCommandTable& table, const std::string& command) {
    auto& list = table[command];
    auto entry = [&] {
      AccessEntry e;
      e.window_patterns = compile_all(capability.windows);
      e.webview_patterns = compile_all(capability.webviews);
      return e;
    };
    if (capability.local) {
      AccessEntry e = entry();
      e.local = true;
      list.push_back(std::move(e));
    }
    for (const auto& remote : capability.remote) {
      AccessEntry e = entry();
      e.remote_pattern = remote;
      e.url_pattern = compile_url_pattern(remote);
      list.push_back(std::move(e));
    }
  };
  for (const auto& ref : capability.permissions) {
    std::vector<std::string> allowed, denied;
    resolver.expand(ref, nullptr, 0, allowed, denied);
    for (const auto& c : allowed) add(acl.allowed, c);
    for (const auto& c : denied) add(acl.denied, c);
  }
  return acl;
}

bool acl_allows(const ResolvedAcl& acl, const CallContext& call) {
  // The outer optional says whether parsing was tried, the inner whether it succeeded, so a failed
  // parse is not repeated.
  std::optional<std::optional<WebUrl>> caller;  // parsed once, only when a remote entry needs it
  auto origin_matches = [&](const AccessEntry& e) {
    // Local entries match only local callers and local callers only local entries.
    if (e.local || call.origin.local) return e.local && call.origin.local;
    if (!caller) caller = parse_web_url(call.origin.url);
    return *caller && e.url_pattern && e.url_pattern->matches(**caller);
  };
  auto any_entry = [&](const std::vector<AccessEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const AccessEntry& e) {
      // A label match on either the web view or the window is enough.
      return origin_matches(e) && (any_matches(e.webview_patterns, call.webview_label) ||
                                   any_matches(e.window_patterns, call.window_label));
    });
  };
  if (auto it = acl.denied.find(call.command); it != acl.denied.end() && any_entry(it->second))
    return false;
  auto it = acl.allowed.find(call.command);
  // A command with no matching grant is refused.
  return it != acl.allowed.end() && any_entry(it->second);
}

}  // namespace platform::shell
