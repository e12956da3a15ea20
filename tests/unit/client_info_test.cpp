/*
 * Tests client_info, which answers a JSON object with version, hostname and os keys, and
 * toggle_fullscreen on a headless window whose query and set steps can each be made to fail with a
 * given text.
 */
#include "client_info.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "headless.hpp"
#include "scoped_env.hpp"

namespace velundar {
namespace {

using testing::ScopedEnv;

TEST(ClientInfo, AnswersVersionHostnameAndOsInThatOrder) {
  // COMPUTERNAME takes precedence over HOSTNAME even when it is empty. A value that is not valid
  // Unicode counts as unset, and when neither is usable the host falls back to "kasa".
  struct Case {
    const char* name;
    std::optional<std::string> computername, hostname;
    std::string want_host;
  } cases[] = {
      {"computername wins", "KASA-1", "kasa-linux", "KASA-1"},
      {"empty computername still counts", "", "kasa-linux", ""},
      {"hostname when computername unset", std::nullopt, "kasa-linux", "kasa-linux"},
      {"neither set", std::nullopt, std::nullopt, "kasa"},
      {"computername not unicode", "KASA\xFF", std::nullopt, "kasa"},
      {"both not unicode", "\xC0\xAF", "\xFE", "kasa"},
  };
  for (const auto& c : cases) {
    ScopedEnv cn("COMPUTERNAME", c.computername);
    ScopedEnv hn("HOSTNAME", c.hostname);
    auto info = client_info();
    ASSERT_TRUE(info.has_value()) << c.name;
    boost::json::object want;
    want["version"] = "0.1.7";
    want["hostname"] = c.want_host;
    want["os"] = "windows";
    EXPECT_EQ(boost::json::serialize(*info), boost::json::serialize(want)) << c.name;
  }
  // Comparing serialized text also pins the key order: version, hostname, os.
  ScopedEnv cn("COMPUTERNAME", "K");
  EXPECT_EQ(boost::json::serialize(*client_info()),
            R"({"version":"0.1.7","hostname":"K","os":"windows"})");
}

// Each toggle reads the window's current state rather than one it remembered. After the state is
// set to true directly, the next toggle answers false.
TEST(ToggleFullscreen, AnswersTheNewStateAndReadsItAnewEachTime) {
  platform::shell::headless::HeadlessWindow window("main", "about:blank");
  EXPECT_EQ(toggle_fullscreen(window), platform::shell::Result(true));
  EXPECT_EQ(toggle_fullscreen(window), platform::shell::Result(false));
  EXPECT_FALSE(window.fullscreen);
  window.fullscreen = true;  // changed by other means, e.g. the shell's own command
  EXPECT_EQ(toggle_fullscreen(window), platform::shell::Result(false));
}

TEST(ToggleFullscreen, RejectsWithTheShellErrorAndChangesNothingWhenTheQueryFails) {
  platform::shell::headless::HeadlessWindow window("main", "about:blank");
  // A failed query returns its error text unchanged and leaves the state as it was. A failed set
  // also returns its own text.
  window.fail_query = "pencere kapandı";
  EXPECT_EQ(toggle_fullscreen(window), platform::shell::Result(std::unexpected("pencere kapandı")));
  EXPECT_FALSE(window.fullscreen);
  window.fail_query.reset();
  window.fail_set = "tam ekran desteklenmiyor";
  EXPECT_EQ(toggle_fullscreen(window),
            platform::shell::Result(std::unexpected("tam ekran desteklenmiyor")));
}

}  // namespace
}  // namespace velundar
