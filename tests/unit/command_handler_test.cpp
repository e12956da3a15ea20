#include "command_handler.hpp"

#include <gtest/gtest.h>

#include "call_helpers.hpp"
#include "headless.hpp"
#include "temp_dir.hpp"

namespace velundar {
namespace {

using testing::dispatch;
using testing::ready;

TEST(DispatchNativeCommand, MatchesOnlyTheExactNames) {
  for (const char* name : {"Client_info", "CLIENT_INFO", "client_info ", " client_info",
                           "clientinfo", "client-info", "", "nosuch", "print_network\n"}) {
    auto d = dispatch(name);
    EXPECT_FALSE(d.handled) << name;
    EXPECT_FALSE(ready(d.answer)) << name << ": an unhandled call gets no answer from the handler";
  }
  auto d = dispatch("client_info");
  EXPECT_TRUE(d.handled);
  ASSERT_TRUE(ready(d.answer));
}

std::string arg_error(const char* key, const char* command, const std::string& description) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + description;
}

TEST(DispatchNativeCommand, RejectsTheFirstBadArgumentWithTheBridgeText) {
  struct Case {
    const char* command;
    const char* args;
    std::string want;
  } cases[] = {
      {"print_network", R"({"port":9100,"dataB64":""})",
       arg_error("ip", "print_network", "command print_network missing required key ip")},
      {"print_network", R"({"ip":5,"port":9100,"dataB64":""})",
       arg_error("ip", "print_network", "invalid type: integer `5`, expected a string")},
      {"print_network", R"({"ip":null,"port":9100,"dataB64":""})",
       arg_error("ip", "print_network", "invalid type: null, expected a string")},
      {"print_network", R"({"ip":"127.0.0.1","dataB64":"!!"})",
       arg_error("port", "print_network", "command print_network missing required key port")},
      {"print_network", R"({"ip":"127.0.0.1","port":9100,"dataB64":["QQ=="]})",
       arg_error("dataB64", "print_network", "invalid type: sequence, expected a string")},
      {"scan_lan", R"({"port":70000})",
       arg_error("port", "scan_lan", "invalid value: integer `70000`, expected u16")},
      {"scan_lan", R"({"port":65536})",
       arg_error("port", "scan_lan", "invalid value: integer `65536`, expected u16")},
      {"print_network", R"({"ip":"127.0.0.1","port":65536,"dataB64":""})",
       arg_error("port", "print_network", "invalid value: integer `65536`, expected u16")},
      {"scan_lan", R"({"port":-1})",
       arg_error("port", "scan_lan", "invalid value: integer `-1`, expected u16")},
      {"scan_lan", R"({"port":9100.5})",
       arg_error("port", "scan_lan", "invalid type: floating point `9100.5`, expected u16")},
      {"scan_lan", R"({"port":"9100"})",
       arg_error("port", "scan_lan", "invalid type: string \"9100\", expected u16")},
      {"scan_lan", R"({"port":true})",
       arg_error("port", "scan_lan", "invalid type: boolean `true`, expected u16")},
      {"scan_lan", R"({"port":{}})",
       arg_error("port", "scan_lan", "invalid type: map, expected u16")},
      {"scan_lan", R"({})",
       arg_error("port", "scan_lan", "command scan_lan missing required key port")},
      {"print_windows_raw", R"({"printer":"Kasa"})",
       arg_error("dataB64", "print_windows_raw",
                 "command print_windows_raw missing required key dataB64")},
      {"print_windows_image", R"({"pngB64":"QQ=="})",
       arg_error("printer", "print_windows_image",
                 "command print_windows_image missing required key printer")},
      // Base64 is decoded only after every argument has been taken.
      {"print_network", R"({"ip":"127.0.0.1","port":9100,"dataB64":"QU\nJD"})",
       "base64 çözülemedi: Invalid symbol 10, offset 2."},
      {"print_windows_raw", R"({"printer":"Kasa","dataB64":"QQ"})",
       "base64 çözülemedi: Invalid padding"},
      {"print_windows_image", R"({"printer":"Kasa","pngB64":"Q"})",
       "base64 çözülemedi: Invalid input length: 1"},
  };
  for (const auto& c : cases) {
    auto d = dispatch(c.command, c.args);
    ASSERT_TRUE(d.handled) << c.command;
    ASSERT_TRUE(ready(d.answer)) << c.command << " " << c.args;
    auto r = d.answer.get();
    ASSERT_FALSE(r.has_value()) << c.args;
    EXPECT_EQ(r.error(), c.want) << c.args;
  }
}

TEST(DispatchNativeCommand, AcceptsTheWholeU16RangeEmptyBase64AndExtraKeys) {
  // The commands really run: keep them off this machine's PowerShell stand-ins and spooler.
  testing::TempDir empty;
  testing::ScopedEnv path("PATH", empty.path.string());
  testing::ScopedEnv cups("CUPS_SERVER", (empty.path / "yok.sock").string());
  struct Case {
    const char* command;
    const char* args;
  } cases[] = {
      {"scan_lan", R"({"port":0})"},
      {"scan_lan", R"({"port":65535})"},
      {"print_network", R"({"ip":"127.0.0.1","port":1,"dataB64":"  "})"},
      {"print_network", R"({"ip":"127.0.0.1","port":65535,"dataB64":""})"},
      {"print_windows_raw", R"({"printer":"Kasa","dataB64":"","fazla":1})"},
  };
  for (const auto& c : cases) {
    auto d = dispatch(c.command, c.args);
    ASSERT_TRUE(d.handled);
    ASSERT_TRUE(ready(d.answer));
    auto r = d.answer.get();
    if (!r) {
      EXPECT_FALSE(r.error().starts_with("invalid args")) << c.args << ": " << r.error();
      EXPECT_FALSE(r.error().starts_with("base64")) << c.args << ": " << r.error();
    }
  }
  auto plain = dispatch("client_info").answer.get();
  auto extra = dispatch("client_info", R"({"x":[1,2],"version":"9"})").answer.get();
  EXPECT_EQ(plain, extra);
}

TEST(DispatchNativeCommand, StartsTheAsynchronousCommandsWithoutWaiting) {
  // The test application has no update facility, so the update commands fail on their task.
  const std::pair<const char*, const char*> cases[] = {
      {"check_update", "güncelleme eklentisi kayıtlı değil"},
      {"install_update", "güncelleme eklentisi kayıtlı değil"},
      {"samba_export", "samba_export bu istemci sürümünde henüz yok"}};
  for (const auto& [name, says] : cases) {
    auto d = dispatch(name, R"({"connection":null})");
    EXPECT_TRUE(d.handled) << name;
    ASSERT_EQ(d.answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    auto r = d.answer.get();
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), says);
  }
}

TEST(DispatchNativeCommand, ToggleFullscreenNeedsTheCallingWindow) {
  auto d = dispatch("toggle_fullscreen");
  ASSERT_TRUE(d.handled);
  auto r = d.answer.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "pencere bulunamadı");

  auto window = std::make_shared<platform::shell::headless::HeadlessWindow>("main", "about:blank");
  EXPECT_EQ(dispatch("toggle_fullscreen", "{}", window).answer.get(),
            platform::shell::Result(true));
  EXPECT_TRUE(window->fullscreen);
}

}  // namespace
}  // namespace velundar
