/*
 * Tests dispatch_native_command through TestClient, which builds an application bound to a Fakes
 * services record, hands it calls and collects their answers. Fakes records each step a service is
 * asked to do in a log, so a test can check both the answer and whether, and in what order, a
 * command reached its services. The cases cover exact name matching, argument error texts,
 * accepted edge values, routing to the bound services, the asynchronous update commands, the
 * window toggle_fullscreen needs, and a call with no services record.
 */
#include "command_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "files.hpp"
#include "headless.hpp"
#include "scoped_env.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

using ::testing::Contains;
using testing::Fakes;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::TestClient;

// Parses a JSON object literal into call arguments. as_object throws if the text is not an object.
boost::json::object json_args(const char* text) { return boost::json::parse(text).as_object(); }

// Case, surrounding blanks, a different separator or a trailing line break all make a name
// unknown. The handler then returns false and leaves the answer to the caller.
TEST(DispatchNativeCommand, MatchesOnlyTheExactNames) {
  Fakes fakes;
  TestClient client(fakes.services());
  for (const char* name : {"Client_info", "CLIENT_INFO", "client_info ", " client_info",
                           "clientinfo", "client-info", "", "nosuch", "print_network\n"}) {
    auto c = client.call(name);
    EXPECT_FALSE(c.handled) << name;
    EXPECT_FALSE(c.answered()) << name << ": an unhandled call gets no answer from the handler";
  }
  auto c = client.call("client_info");
  EXPECT_TRUE(c.handled);
  ASSERT_TRUE(c.answered());
}

// Builds the expected text for a bad argument. For example, ("ip", "print_network", "x") gives
// "invalid args `ip` for command `print_network`: x".
std::string arg_error(const char* key, const char* command, const std::string& description) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + description;
}

// Nothing of the command runs: the fakes are never asked for anything.
TEST(DispatchNativeCommand, RejectsTheFirstBadArgumentWithTheBridgeText) {
  // Arguments are taken in a fixed order for each command, and the first failure wins: with ip
  // missing and port "x", the ip error is reported. A port must be an integer from 0 to 65535;
  // floats, strings, booleans and objects are type errors. Base64 errors appear only once every
  // argument is present and well typed.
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
      {"print_network", R"({"port":"x","dataB64":"Q"})",
       arg_error("ip", "print_network", "command print_network missing required key ip")},
      {"print_windows_raw", R"({"printer":"Kasa","dataB64":"QQ"})",
       "base64 çözülemedi: Invalid padding"},
      {"print_windows_image", R"({"printer":"Kasa","pngB64":"Q"})",
       "base64 çözülemedi: Invalid input length: 1"},
  };
  // A fresh Fakes for each case keeps the empty-log check about that case alone.
  for (const auto& c : cases) {
    Fakes fakes;
    TestClient client(fakes.services());
    auto call = client.call(c.command, json_args(c.args));
    ASSERT_TRUE(call.handled) << c.command;
    ASSERT_TRUE(call.answered()) << c.command << " " << c.args;
    auto r = call.answer.get();
    ASSERT_FALSE(r.has_value()) << c.args;
    EXPECT_EQ(r.error(), c.want) << c.args;
    // An empty log proves the rejection came before any service was used.
    EXPECT_THAT(fakes.log(), IsEmpty()) << c.args;
  }
}

// Ports 0 and 65535 both pass, and an empty or blank-only dataB64 is not rejected. Unknown keys
// are ignored.
TEST(DispatchNativeCommand, AcceptsTheWholeU16RangeEmptyBase64AndExtraKeys) {
  struct Case {
    const char* command;
    const char* args;
    std::string first_step;  // the command really ran
  } cases[] = {
      {"scan_lan", R"({"port":0})", "run powershell.exe"},
      {"scan_lan", R"({"port":65535})", "run powershell.exe"},
      {"print_network", R"({"ip":"127.0.0.1","port":1,"dataB64":"  "})", "resolve 127.0.0.1:1"},
      {"print_network", R"({"ip":"127.0.0.1","port":65535,"dataB64":""})",
       "resolve 127.0.0.1:65535"},
      {"print_windows_raw", R"({"printer":"Kasa","dataB64":"","fazla":1})", "open Kasa"},
  };
  for (const auto& c : cases) {
    Fakes fakes;
    TestClient client(fakes.services());
    auto call = client.call(c.command, json_args(c.args));
    ASSERT_TRUE(call.handled);
    ASSERT_TRUE(call.answered());
    auto r = call.answer.get();
    // A command may still fail in its service step. What matters here is that the failure is not
    // an argument or Base64 rejection.
    if (!r) {
      EXPECT_THAT(r.error(), ::testing::Not(StartsWith("invalid args"))) << c.args;
      EXPECT_THAT(r.error(), ::testing::Not(StartsWith("base64"))) << c.args;
    }
    ASSERT_FALSE(fakes.log().empty()) << c.args;
    // The first logged step shows that the command got past validation and began its work.
    EXPECT_EQ(fakes.log().front(), c.first_step) << c.args;
  }
  // client_info ignores extra keys, even one named like a field of its answer.
  TestClient client;
  auto plain = client.answer("client_info");
  auto extra = client.answer("client_info", json_args(R"({"x":[1,2],"version":"9"})"));
  EXPECT_EQ(plain, extra);
}

// Each command reaches the services bound when the application was built, not the system's.
TEST(DispatchNativeCommand, CommandsUseTheBoundServices) {
  Fakes fakes;
  // The fake resolver answers with one address. The connect step is expected to log that address's
  // name, yazici.
  fakes.tcp->resolved = std::vector<platform::os::SocketAddress>{{{1}, "yazici"}};
  TestClient client(fakes.services());
  EXPECT_EQ(client.answer("print_network", {{"ip", "kasa"}, {"port", 9100}, {"dataB64", "QUJD"}}),
            platform::shell::Result(nullptr));
  EXPECT_EQ(client.answer("print_windows_raw", {{"printer", "Kasa"}, {"dataB64", "QUJD"}}),
            platform::shell::Result(nullptr));
  EXPECT_EQ(client.answer("list_windows_printers"), platform::shell::Result(boost::json::array{}));
  EXPECT_EQ(client.answer("print_windows_image", {{"printer", "Kasa"}, {"pngB64", "iVBO"}}),
            platform::shell::Result(nullptr));
  EXPECT_EQ(client.answer("scan_lan", {{"port", 9100}}),
            platform::shell::Result(boost::json::array{}));
  const auto log = fakes.log();
  // Each expected step must appear somewhere in the shared log. QUJD decodes to ABC, as the send
  // step and the three-byte write show.
  for (const char* step : {"resolve kasa:9100", "connect yazici 4000", "send ABC", "sleep 150",
                           "open Kasa", "write 3 from 0", "run powershell.exe"})
    EXPECT_THAT(log, Contains(step));
  // The fake process runner must have seen three runs in all, and the fake temporary store must
  // hold no files afterwards.
  EXPECT_EQ(fakes.processes->runs().size(), 3u);
  EXPECT_THAT(fakes.temp->files, IsEmpty());
}

TEST(DispatchNativeCommand, StartsTheAsynchronousCommandsWithoutWaiting) {
  // The update commands run their check on the task: the test's update services refuse every
  // transfer.
  testing::TempDir dir;
  testing::ScopedEnv appdata("APPDATA", dir.path.string());
  // Both commands fail on fetching the same release notice, so both expect the same text.
  const std::pair<const char*, const char*> cases[] = {
      {"check_update",
       "sürüm bildirimi alınamadı (https://kasa.velundar.com.tr/istemci/latest.json): test: ağ "
       "yok"},
      {"install_update",
       "sürüm bildirimi alınamadı (https://kasa.velundar.com.tr/istemci/latest.json): test: ağ "
       "yok"}};
  TestClient client;
  for (const auto& [name, says] : cases) {
    auto c = client.call(name, json_args(R"({"connection":null})"));
    EXPECT_TRUE(c.handled) << name;
    // The answer may arrive after dispatch returns, so the test waits up to ten seconds instead of
    // requiring it at once.
    ASSERT_EQ(c.answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    auto r = c.answer.get();
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), says);
  }
}

// With no window on the call the command is rejected. With a window it toggles that window and
// answers true.
TEST(DispatchNativeCommand, ToggleFullscreenNeedsTheCallingWindow) {
  TestClient client;
  auto c = client.call("toggle_fullscreen");
  ASSERT_TRUE(c.handled);
  auto r = c.answer.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "pencere bulunamadı");

  auto window = std::make_shared<platform::shell::headless::HeadlessWindow>("main", "about:blank");
  EXPECT_EQ(client.call("toggle_fullscreen", {}, window).answer.get(),
            platform::shell::Result(true));
  EXPECT_TRUE(window->fullscreen);
}

// An application built without the services record cannot run a command, but says so.
TEST(DispatchNativeCommand, ACallWithoutServicesIsRejectedNotDropped) {
  // A bare Invoke carries no app, so the handler has no services record. It still claims the call
  // and answers with an error instead of leaving the answer unused.
  platform::shell::Invoke call;
  call.command = "client_info";
  std::optional<platform::shell::Result> got;
  call.answer = platform::shell::Answer([&](platform::shell::Result r) { got = std::move(r); });
  EXPECT_TRUE(dispatch_native_command(call));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, platform::shell::Result(std::unexpected("istemci hizmetleri kurulmamış")));
}

}  // namespace
}  // namespace velundar
