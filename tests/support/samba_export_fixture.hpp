#pragma once
// The export through the headless shell with the stand-in powershell.exe playing the script: a
// temporary folder whose name holds quotes, the client log in a private APPDATA.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "platform/os/process_self.hpp"
#include "powershell_stand_in.hpp"
#include "test_client.hpp"
#include "test_env.hpp"

namespace velundar::testing {

namespace fs = std::filesystem;
using platform::shell::Result;
using namespace std::chrono_literals;

// Whatever the script prints on standard output must never show up anywhere.
inline constexpr const char* kStdoutMarker = "STANDART-ÇIKTI-İŞARETİ";

inline std::string pid() { return std::to_string(platform::os::current_process_id()); }

class SambaExport : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = scratch_.path / "geçici 'klasör' $(x)";
    fs::create_directories(temp_);
    ps_.set(kTempFolderVariable, temp_.string());
    ps_.set("APPDATA", (scratch_.path / "appdata").string());
    script_ = temp_ / ("tembris-samba-" + pid() + ".ps1");
    document_ = temp_ / ("tembris-samba-" + pid() + ".json");
    ps_.watch(script_);
    ps_.standard_output(kStdoutMarker);
    client_.emplace();
  }

  std::future<Result> start(boost::json::object args) {
    auto call = client_->call("samba_export", std::move(args));
    EXPECT_TRUE(call.handled);
    return std::move(call.answer);
  }
  static bool ready(const std::future<Result>& answer) {
    return answer.wait_for(0s) == std::future_status::ready;
  }
  Result wait(std::future<Result>& answer) {
    EXPECT_TRUE(client_->backend().pump_until([&] { return ready(answer); }, 60s));
    return ready(answer) ? answer.get() : std::unexpected(std::string("yanıt yok"));
  }
  Result export_with(boost::json::object args = {}) {
    auto answer = start(std::move(args));
    return wait(answer);
  }
  // The messages of the client log, each line checked for its "[seconds] " prefix.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    std::istringstream in(
        read_file(scratch_.path / "appdata" / "TembrisPOS" / "istemci.log").value_or(""));
    static const std::regex line(R"(\[\d+\] (.*))");
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(l, m, line)) << l;
      out.push_back(m[1]);
    }
    return out;
  }

  std::vector<std::string> last_args() const {
    const auto runs = ps_.runs();
    return runs.empty() ? std::vector<std::string>{} : PowerShellStandIn::args(runs.back());
  }

  std::vector<std::string> args_with(std::vector<std::string> tail = {}) const {
    std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                     "Bypass",     "-File",           script_.string(),
                                     "-Sessiz",    "-Cikti",          document_.string()};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }

  TempDir scratch_;
  PowerShellStandIn ps_;
  fs::path temp_, script_, document_;
  std::optional<TestClient> client_;  // goes first: its runtime stops before the rest
};

}  // namespace velundar::testing
