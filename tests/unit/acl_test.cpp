/*
 * Tests the command access table built from the embedded application manifest, the URL and
 * window-label matchers it uses, and the bridge that enforces it. Every test reads the one
 * manifest that manifest() builds on first use. Some tests pin the counts and ordering of the
 * generated tables and permission manifests. Others run acl_allows over hand-built calls that vary
 * origin, scheme, port and window, or run resolve_capability over small capabilities to show that
 * bad input throws and that a deny entry beats an allow. The last test builds an application on
 * the headless backend and checks that refused calls come back as errors without reaching the
 * invoke handler.
 */
#include "platform/shell/acl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "headless.hpp"
#include "manifest/manifest.hpp"
#include "platform/updater/updater.hpp"

namespace platform::shell {
namespace {

// A function-local static, so the generated manifest is built once on first use and every test
// reads the same object.
const ApplicationManifest& manifest() {
  static const ApplicationManifest m = velundar::generated_context(velundar::embedded_assets());
  return m;
}

// The five remote patterns, in the order each allowed entry lists them after its local entry; in
// the next test, slots 1 to 5 of each run of six map to indices 0 to 4 here.
const std::vector<std::string> kRemote = {"https://*.velundar.net/*", "https://*.velundar.com.tr/*",
                                          "http://gelistirme.velundar.test/*", "http://localhost/*",
                                          "http://127.0.0.1/*"};

// Puts the same label in both label fields of the call, "main" by default, which is the only label
// the generated entries accept.
CallContext call_from(std::string command, CallerOrigin origin, std::string window = "main") {
  return {std::move(command), window, window, std::move(origin)};
}

// The false flag marks the caller as a remote page, so only entries with a URL pattern can match,
// and they are matched against `url`.
CallContext remote_call(std::string command, std::string url) {
  return call_from(std::move(command), {false, std::move(url)});
}

TEST(AllowedCommandTable, HoldsTheGrantedCommandsInByteOrder) {
  const auto& table = manifest().acl.allowed;
  std::vector<std::string> keys;
  for (const auto& [k, _] : table) keys.push_back(k);
  // The family counts below add up to this total: 10+8+4+5+22+8+1+12+4+29+1 = 104.
  ASSERT_EQ(keys.size(), 104u);
  // Characters are compared as unsigned char, so a byte above 0x7F sorts after ASCII even where
  // plain char is signed; this is byte order, not locale order.
  EXPECT_TRUE(
      std::is_sorted(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
              return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
      }));

  // Counts keys by the text before the first dot; a key with no dot counts under "client", so
  // "print_network" adds to client and "window.set_fullscreen" adds to window.
  std::map<std::string, int> families;
  for (const auto& k : keys) {
    const auto dot = k.find('.');
    families[dot == std::string::npos ? "client" : k.substr(0, dot)]++;
  }
  const std::map<std::string, int> expected = {
      {"client", 10},   {"app", 8},   {"event", 4},   {"image", 5},   {"menu", 22},  {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 29}, {"process", 1}};
  EXPECT_EQ(families, expected);

  for (const char* k :
       {"print_network", "samba_export", "toggle_fullscreen", "window.set_fullscreen",
        "window.internal_toggle_maximize", "webview.internal_toggle_devtools", "app.shell_version",
        "process.exit", "event.emit_to"})
    EXPECT_TRUE(table.contains(k)) << k;
  // These must be absent, so no origin can reach them: restart, every updater command, and some
  // plugin commands.
  for (const char* k :
       {"process.restart", "updater.check", "updater.download", "updater.install",
        "updater.download_and_install", "window.set_title", "app.hide", "webview.create_webview"})
    EXPECT_FALSE(table.contains(k)) << k;
  for (const auto& k : keys) EXPECT_FALSE(k.starts_with("deny")) << k;
  // With no denied entries and no key starting with "deny", the allowed table alone decides each
  // call.
  EXPECT_TRUE(manifest().acl.denied.empty());
  EXPECT_TRUE(manifest().acl.has_app_manifest);
}

TEST(AllowedCommandTable, EveryKeyHasLocalThenTheFiveRemotePatterns) {
  for (const auto& [key, entries] : manifest().acl.allowed) {
    // window.is_fullscreen is granted twice, so its list holds two runs of six entries; every
    // other key holds one run.
    const std::size_t runs = key == "window.is_fullscreen" ? 2 : 1;
    ASSERT_EQ(entries.size(), 6 * runs) << key;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const AccessEntry& e = entries[i];
      // Slot 0 is the local entry, with an empty pattern and no URL pattern; slots 1 to 5 are
      // remote. For example, entry 7 of window.is_fullscreen is slot 1 and must carry kRemote[0].
      const std::size_t slot = i % 6;
      EXPECT_EQ(e.local, slot == 0) << key << " " << i;
      EXPECT_EQ(e.remote_pattern, slot == 0 ? "" : kRemote[slot - 1]) << key << " " << i;
      EXPECT_EQ(e.url_pattern.has_value(), slot != 0) << key << " " << i;
      if (e.url_pattern) {
        // The compiled pattern keeps its source text, so it must equal the raw pattern stored
        // beside it.
        EXPECT_EQ(e.url_pattern->text(), e.remote_pattern);
      }
      // Each entry is limited to windows labelled "main" and puts no limit on webview labels.
      ASSERT_EQ(e.window_patterns.size(), 1u);
      EXPECT_EQ(e.window_patterns[0].text(), "main");
      EXPECT_TRUE(e.webview_patterns.empty());
    }
  }
}

TEST(PermissionManifests, HaveTwinPermissionsAndDefaultSets) {
  const auto& all = manifest().permission_manifests;
  std::vector<std::string> keys;
  for (const auto& m : all) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "event", "window", "webview", "app", "image",
                                            "resources", "menu", "tray", "shell", "process",
                                            "updater", "__app-acl__"}));
  // The commands per manifest. Each command yields one allow- and one deny- permission, so
  // window's 78 commands give 156 permissions and shell's 0 give none.
  const std::map<std::string, std::size_t> commands = {
      {"path", 8},    {"event", 4},     {"window", 78},     {"webview", 18}, {"app", 15},
      {"image", 5},   {"resources", 1}, {"menu", 22},       {"tray", 12},    {"shell", 0},
      {"process", 2}, {"updater", 4},   {"__app-acl__", 10}};
  for (const auto& m : all) {
    EXPECT_EQ(m.permissions.size(), 2 * commands.at(m.key)) << m.key;
    EXPECT_TRUE(std::is_sorted(m.permissions.begin(), m.permissions.end(),
                               [](auto& a, auto& b) { return a.identifier < b.identifier; }));
    for (const auto& p : m.permissions) {
      const bool allow = p.identifier.starts_with("allow-");
      ASSERT_TRUE(allow || p.identifier.starts_with("deny-")) << p.identifier;
      EXPECT_EQ(p.commands_allowed.size(), allow ? 1u : 0u);
      EXPECT_EQ(p.commands_denied.size(), allow ? 0u : 1u);
      // Builds the expected identifier from the command. The text up to the first dot is dropped;
      // a name with no dot stays whole, because npos + 1 wraps to 0. Underscores then become
      // hyphens, so "window.set_fullscreen" gives "allow-set-fullscreen" and "print_windows_raw"
      // gives "allow-print-windows-raw".
      std::string name = (allow ? p.commands_allowed : p.commands_denied)[0];
      name = name.substr(name.find('.') + 1);
      std::replace(name.begin(), name.end(), '_', '-');
      EXPECT_EQ(p.identifier, (allow ? "allow-" : "deny-") + name);
    }
    // Every manifest except the app's own has a default set.
    EXPECT_EQ(m.default_set.has_value(), m.key != "__app-acl__") << m.key;
  }
  const auto& shell =
      *std::find_if(all.begin(), all.end(), [](auto& m) { return m.key == "shell"; });
  // Shell's default set only gathers the nine default sets above; process and updater are left
  // out.
  EXPECT_EQ(shell.default_set->permissions,
            (std::vector<std::string>{"path:default", "event:default", "window:default",
                                      "webview:default", "app:default", "image:default",
                                      "resources:default", "menu:default", "tray:default"}));
  const auto& app = all.back();
  // find returns null for an identifier the manifest lacks.
  ASSERT_NE(app.find("deny-list-windows-printers"), nullptr);
  EXPECT_EQ(app.find("allow-print-windows-raw")->commands_allowed,
            std::vector<std::string>{"print_windows_raw"});
}

TEST(AclCheck, TheLocalPageOfMainMayCallEveryGrantedCommand) {
  // The local page of "main" passes for every key, the doubled window.is_fullscreen included.
  for (const auto& [key, _] : manifest().acl.allowed)
    EXPECT_TRUE(acl_allows(manifest().acl, call_from(key, {true, ""}))) << key;
}

TEST(AclCheck, DecidesTheEdgeCases) {
  const auto& acl = manifest().acl;
  // Each case pairs a call with the expected decision. A "*." pattern needs at least one label
  // before the domain, so bare domains fail. Scheme and port must match exactly, and a default
  // port may be written or left out. An unparsable URL fails, and a call from any window other
  // than "main" fails even when the caller is local.
  struct Case {
    CallContext call;
    bool allowed;
  } cases[] = {
      // The configured start page and any sub-domain of either service domain.
      {remote_call("client_info", std::string(manifest().config.windows[0].url.buffer())), true},
      {remote_call("window.set_fullscreen", "https://a.velundar.net/x?y#z"), true},
      {remote_call("scan_lan", "https://deep.sub.velundar.com.tr/"), true},
      // The same hosts over http, and the bare domains.
      {remote_call("client_info", "http://kasa.velundar.com.tr/giris"), false},
      {remote_call("client_info", "https://velundar.com.tr/"), false},
      {remote_call("client_info", "https://velundar.net/"), false},
      // localhost on port 80 only, with any path, query and fragment.
      {remote_call("client_info", "http://localhost/a/b?c=d#e"), true},
      {remote_call("client_info", "http://localhost:80/"), true},
      {remote_call("client_info", "http://localhost:8080/"), false},
      {remote_call("client_info", "https://localhost/"), false},
      {remote_call("print_network", "http://127.0.0.1/"), true},
      {remote_call("print_network", "http://127.0.0.1:81/"), false},
      {remote_call("print_network", "http://gelistirme.velundar.test/x"), true},
      // Any other origin, the client's own commands included.
      {remote_call("client_info", "https://example.com/"), false},
      {remote_call("toggle_fullscreen", "https://velundar.net.example.com/"), false},
      {remote_call("client_info", "not a url"), false},
      // Refused from everywhere: restart, the update facility, unknown names.
      {call_from("process.restart", {true, ""}), false},
      {remote_call("process.restart", "https://a.velundar.net/"), false},
      {call_from("updater.check", {true, ""}), false},
      {call_from("updater.download_and_install", {true, ""}), false},
      {call_from("nosuch", {true, ""}), false},
      {call_from("window.set_title", {true, ""}), false},
      // Another window, even from an allowed origin.
      {call_from("client_info", {true, ""}, "other"), false},
      {call_from("client_info", {false, "http://localhost/"}, "main2"), false},
      // A page claiming to be local by its URL is still remote.
      {remote_call("client_info", "velundar://local/index.html"), false},
      // The doubled query decides like any other.
      {call_from("window.is_fullscreen", {true, ""}), true},
      {remote_call("window.is_fullscreen", "https://x.velundar.net/"), true},
      {remote_call("window.is_fullscreen", "https://example.com/"), false},
  };
  // On failure this prints the command, origin URL and window label, so the failing row can be
  // found in the table.
  for (const auto& c : cases)
    EXPECT_EQ(acl_allows(acl, c.call), c.allowed)
        << c.call.command << " " << c.call.origin.url << " " << c.call.window_label;
}

TEST(WebUrl, ParsesLikeABrowser) {
  // An empty `parsed` means parse_web_url must reject the text.
  struct Case {
    const char* url;
    std::optional<WebUrl> parsed;
  } cases[] = {
      {"HTTPS://A.Velundar.NET:0443/x", WebUrl{"https", "a.velundar.net", ""}},
      {"http://u:p@LOCALHOST:8080", WebUrl{"http", "localhost", "8080"}},
      {"https:\\\\x.velundar.net\\y", WebUrl{"https", "x.velundar.net", ""}},
      {"http://0x7f.1./", WebUrl{"http", "127.0.0.1", ""}},
      {"https://%C3%A4.velundar.net/", WebUrl{"https", "xn--4ca.velundar.net", ""}},
      {"http://[0:0::1]:80/", WebUrl{"http", "[::1]", ""}},
      {"https://a.velundar.net:65536/", std::nullopt},
      {"https://a%zz.velundar.net/", std::nullopt},
      {"ftp://a.velundar.net/", std::nullopt},
      // UTS 46 refuses these (a left-to-right label with a right-to-left letter; a Punycode
      // label that decodes to ASCII); node's URL parser of v20 still takes both.
      {"https://a\xD7\x90.velundar.net/", std::nullopt},
      {"https://xn--4ca-.velundar.net/", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_web_url(c.url);
    // Presence is checked first with ASSERT, so the dereferences below run only when both sides
    // hold a value.
    ASSERT_EQ(got.has_value(), c.parsed.has_value()) << c.url;
    if (got) {
      EXPECT_EQ(got->scheme, c.parsed->scheme) << c.url;
      EXPECT_EQ(got->host, c.parsed->host) << c.url;
      EXPECT_EQ(got->port, c.parsed->port) << c.url;
    }
  }
}

TEST(UrlPattern, CompilesOnlyWhatItCanDecide) {
  // A pattern without a path matches any path, query and fragment. A written port must match, and
  // host case and the default port are normalised away.
  EXPECT_TRUE(compile_url_pattern("http://localhost").matches("http://localhost/x?y#z"));
  EXPECT_TRUE(compile_url_pattern("http://localhost:8080/").matches("http://localhost:8080/a"));
  EXPECT_FALSE(compile_url_pattern("http://localhost:8080/").matches("http://localhost/a"));
  EXPECT_TRUE(compile_url_pattern("https://Kasa.Velundar.net:443/*?#")
                  .matches("https://kasa.velundar.net/"));
  // Each of these throws: no scheme; a non-http scheme; a wildcard host with a deeper path; a
  // query or fragment; user info; a wildcard inside a label; a bare wildcard host; an out-of-range
  // or empty port; a short IPv4 form; an empty label; a non-ASCII host.
  for (const char* bad :
       {"localhost/*", "ws://localhost/*", "https://*.x.com/a/*", "https://x.com/*?q=1",
        "https://x.com/*#top", "https://u@x.com/*", "https://x*.com/*", "https://*/*",
        "https://x.com:99999/*", "https://x.com:/*", "http://127.1/*", "https://a..b/*",
        "https://ä.com/*"})
    EXPECT_THROW(compile_url_pattern(bad), std::invalid_argument) << bad;
}

TEST(AclCheck, WebViewLabelAloneCanMatch) {
  // A capability granting client_info to window pattern "main" and webview pattern "side-*".
  ResolvedAcl acl = resolve_capability(
      manifest().permission_manifests,
      Capability{{"main"}, {"side-*"}, true, {}, {"__app-acl__:allow-client-info"}}, true);
  // Either label is enough. The second field matches "side-*" though the window is "other", the
  // third matches "main", and a call matching neither is refused.
  EXPECT_TRUE(acl_allows(acl, {"client_info", "side-1", "other", {true, ""}}));
  EXPECT_TRUE(acl_allows(acl, {"client_info", "x", "main", {true, ""}}));
  EXPECT_FALSE(acl_allows(acl, {"client_info", "x", "other", {true, ""}}));
}

TEST(AclCheck, AMatchingDenyEntryWinsOverAnAllow) {
  ResolvedAcl acl = resolve_capability(
      manifest().permission_manifests,
      Capability{{"main"},
                 {},
                 true,
                 {"http://localhost/*"},
                 {"__app-acl__:allow-client-info", "__app-acl__:deny-client-info"}},
      true);
  // With allow and deny of the same command both granted, the command is refused to the local page
  // and to an allowed remote origin alike.
  EXPECT_FALSE(acl_allows(acl, call_from("client_info", {true, ""})));
  EXPECT_FALSE(acl_allows(acl, remote_call("client_info", "http://localhost/")));
}

TEST(Resolution, FailsOnUnknownPermissionsAndBadPatterns) {
  const auto& manifests = manifest().permission_manifests;
  auto resolve = [&](Capability c) { return resolve_capability(manifests, c, true); };
  // The failures are: an unknown permission of a known manifest, an unknown manifest, an
  // identifier with no manifest prefix, a window pattern with an unclosed bracket, and a
  // wildcard-host remote pattern with a path. The same host without a path resolves.
  EXPECT_THROW(resolve({{"main"}, {}, true, {}, {"window:allow-nosuch"}}), std::invalid_argument);
  EXPECT_THROW(resolve({{"main"}, {}, true, {}, {"nosuch:default"}}), std::invalid_argument);
  EXPECT_THROW(resolve({{"main"}, {}, true, {}, {"allow-client-info"}}), std::invalid_argument);
  EXPECT_THROW(resolve({{"ma[in"}, {}, true, {}, {"process:allow-exit"}}), std::invalid_argument);
  EXPECT_THROW(resolve({{"main"}, {}, true, {"https://*.x.com/a"}, {"process:allow-exit"}}),
               std::invalid_argument);
  EXPECT_NO_THROW(resolve({{"main"}, {}, true, {"https://*.x.com"}, {"process:allow-exit"}}));
}

TEST(WindowPattern, MatchesLabelsAsAGlob) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  } cases[] = {
      {"main", "main", true},    {"main", "Main", false},    {"main", "main2", false},
      {"main", "", false},       {"m*", "main", true},       {"m*n", "mn", true},
      {"*", "", true},           {"?ain", "main", true},     {"?ain", "ain", false},
      {"[lm]ain", "main", true}, {"[!m]ain", "main", false}, {"[a-c]x", "bx", true},
      {"\\*", "*", true},        {"\\*", "a", false},        {"[]]", "]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compile_window_pattern(c.pattern).matches(c.label), c.match)
        << c.pattern << " " << c.label;
  // An unclosed bracket, a trailing backslash and a reversed range are all refused when compiling.
  for (const char* bad : {"[ab", "a\\", "[z-a]"})
    EXPECT_THROW(compile_window_pattern(bad), std::invalid_argument) << bad;
}

// What the bridge does with the table: a refused call never reaches a handler.
TEST(AclCheck, TheBridgeRefusesBeforeAnyHandler) {
  // A raw pointer is kept before the backend is moved into the builder, so the test can still
  // drive calls once the builder owns it.
  auto backend = std::make_unique<headless::HeadlessBackend>();
  auto* headless = backend.get();
  // Counts the calls that reached the handler, to show that refused ones never did.
  int handled = 0;
  auto app = Builder()
                 .plugin(updater::updater_plugin())
                 .plugin(process_plugin())
                 .invoke_handler([&](Invoke& call) {
                   ++handled;
                   // Answers with the command name, so each result shows which command ran.
                   call.answer.resolve(Json(call.command));
                   return true;
                 })
                 .backend(std::move(backend))
                 .build(manifest());
  ASSERT_TRUE(app);
  auto result = [&](std::string cmd, CallerOrigin origin) {
    return headless->call(std::move(cmd), {}, std::move(origin)).get();
  };
  EXPECT_EQ(result("client_info", {true, ""}), Result(Json("client_info")));
  EXPECT_EQ(result("client_info", {false, "http://localhost/"}), Result(Json("client_info")));
  // Port 8080 matches no localhost pattern; the error text names the refused command.
  EXPECT_EQ(result("client_info", {false, "http://localhost:8080/"}),
            Result(std::unexpected(std::string("Command client_info not allowed by ACL"))));
  EXPECT_EQ(result("updater.check", {true, ""}),
            Result(std::unexpected(std::string("Command updater.check not allowed by ACL"))));
  EXPECT_EQ(result("nosuch", {true, ""}),
            Result(std::unexpected(std::string("Command nosuch not allowed by ACL"))));
  // Only the two allowed client_info calls reached the handler; the three refused calls were
  // stopped before it.
  EXPECT_EQ(handled, 2);
}

}  // namespace
}  // namespace platform::shell
