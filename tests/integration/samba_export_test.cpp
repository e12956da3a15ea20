// The export through the headless shell, with the stand-in powershell.exe playing the script.
#include "samba_export.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>

#include "base64.hpp"
#include "platform/os/process_self.hpp"
#include "powershell_stand_in.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

using platform::shell::Result;
using testing::PowerShellStandIn;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whatever the script prints on standard output must never show up anywhere.
constexpr const char* kStdoutMarker = "STANDART-ÇIKTI-İŞARETİ";

// The script and document names end with this id, so the fixture can predict the paths the export
// uses.
std::string pid() { return std::to_string(platform::os::current_process_id()); }

class SambaExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name with non-ASCII letters, quotes and $(x) checks how the paths are quoted on the
    // child's command line.
    temp_ = scratch_.path / "geçici 'klasör' $(x)";
    fs::create_directories(temp_);
    ps_.set("TMPDIR", temp_.string());
    // The client log is read back from under this folder by log().
    ps_.set("APPDATA", (scratch_.path / "appdata").string());
    script_ = temp_ / ("tembris-samba-" + pid() + ".ps1");
    document_ = temp_ / ("tembris-samba-" + pid() + ".json");
    ps_.watch(script_);
    ps_.standard_output(kStdoutMarker);
    // Created last, after the environment above has been set.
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
    // Pumps the backend loop until the answer is ready, for up to 60 seconds. On timeout it
    // returns an error result instead of blocking on get().
    return ready(answer) ? answer.get() : std::unexpected(std::string("yanıt yok"));
  }
  Result export_with(boost::json::object args = {}) {
    auto answer = start(std::move(args));
    return wait(answer);
  }
  // The messages of the client log, each line checked for its "[seconds] " prefix.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    // A log file that is missing reads as an empty log.
    std::istringstream in(
        testing::read_file(scratch_.path / "appdata" / "TembrisPOS" / "istemci.log").value_or(""));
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
    // Gives an empty list when nothing ran, so a comparison with args_with then fails.
    return runs.empty() ? std::vector<std::string>{} : PowerShellStandIn::args(runs.back());
  }

  std::vector<std::string> args_with(std::vector<std::string> tail = {}) const {
    // The fixed part of every run: the script path, the silent switch and the output document. The
    // connection arguments, if any, follow as the tail.
    std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                     "Bypass",     "-File",           script_.string(),
                                     "-Sessiz",    "-Cikti",          document_.string()};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }

  testing::TempDir scratch_;
  PowerShellStandIn ps_;
  fs::path temp_, script_, document_;
  std::optional<testing::TestClient> client_;  // goes first: its runtime stops before the rest
};

TEST_F(SambaExport, PassesTheConnectionAsOneArgumentOnlyWhenItIsNotBlank) {
  const std::string hostile =
      "Server=kasa pc\\SQL; Database=\"S\";Password='p;w'; $(Remove-Item C:\\) `n";
  struct Case {
    const char* name;
    boost::json::object args;
    std::vector<std::string> tail;
  } cases[] = {
      {"missing", {}, {}},
      {"null", {{"connection", nullptr}}, {}},
      {"empty", {{"connection", ""}}, {}},
      {"blanks", {{"connection", " \t\r\n\u3000\u00A0"}}, {}},
      {"padded name", {{"connection", " SambaPOS5 "}}, {"-Baglanti", " SambaPOS5 "}},
      {"hostile", {{"connection", hostile}}, {"-Baglanti", hostile}},
      {"starts with a dash", {{"connection", "-Sessiz"}}, {"-Baglanti", "-Sessiz"}},
  };
  ps_.document("{\"kaynak\":\"SambaPOS\"}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(export_with(c.args), Result(boost::json::string("{\"kaynak\":\"SambaPOS\"}")));
    EXPECT_EQ(last_args(), args_with(c.tail));
    // The child always gets a null standard input.
    EXPECT_TRUE(ps_.runs().back().at("stdinIsNull").as_bool());
    // Both the script and the document are removed after each run, whatever the case.
    EXPECT_TRUE(fs::is_empty(temp_));
  }
  EXPECT_TRUE(log().empty());
}

// Any non-string value is rejected before a file is written or a process is started.
TEST_F(SambaExport, AConnectionOfAnotherTypeIsTheArgumentErrorAndStartsNothing) {
  for (const boost::json::value& v :
       {boost::json::value(5), boost::json::value(true), boost::json::value(1.5),
        boost::json::value(boost::json::array{}), boost::json::value(boost::json::object{})}) {
    auto got = export_with({{"connection", v}});
    ASSERT_FALSE(got) << v;
    EXPECT_TRUE(got.error().starts_with("invalid args `connection` for command `samba_export`: "))
        << got.error();
  }
  EXPECT_TRUE(ps_.runs().empty());
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(SambaExport, TheScriptFileIsTheRepositorysScriptOwnerOnlyWithOneByteOrderMark) {
  // A link left where the script goes: replaced, never written through.
  const fs::path victim = scratch_.path / "kurban.ps1";
  testing::write_file(victim, "dokunma");
  // The link points at a file outside the temporary folder, and after the export that file must
  // still hold its original text.
  fs::create_symlink(victim, script_);
  ps_.document("{}");
  ASSERT_TRUE(export_with());
  EXPECT_EQ(testing::read_file(victim), "dokunma");

  const auto seen = ps_.runs().at(0).at("watch").as_object();
  ASSERT_TRUE(seen.at("exists").as_bool());
  EXPECT_FALSE(seen.at("link").as_bool());
  // Octal 0600: only the owner can read and write.
  EXPECT_EQ(seen.at("mode").as_int64(), 0600);
  const auto bytes = decode_base64_arg(seen.at("bytesB64").as_string());
  ASSERT_TRUE(bytes);
  const auto repository =
      testing::read_file(fs::path(VELUNDAR_SOURCE_DIR) / "scripts" / "sambapos-aktar.ps1");
  EXPECT_EQ(*bytes, repository);
  EXPECT_EQ(*bytes, samba_export_script());
  // One UTF-8 byte order mark, checked at the start and again just after it, so it is not added
  // twice.
  EXPECT_TRUE(bytes->starts_with("\xEF\xBB\xBF"));
  EXPECT_FALSE(bytes->substr(3).starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(SambaExport, AFailedRunRejectsWithTheTrimmedErrorOutputAndLogsIt) {
  struct Case {
    int exit;
    std::string err;
    bool writes_document;  // a script that wrote its file and failed afterwards
    std::string want, logged;
  } cases[] = {
      {1, "X\n", false, "X", "samba_export hatası: X"},
      {1, "", false, "SambaPOS verisi okunamadı", "samba_export hatası: "},
      {2, " \r\n\t\u3000", true, "SambaPOS verisi okunamadı", "samba_export hatası: "},
      {1, "Login failed for user 'sa'. \xFF\xC3(\r\n", true,
       "Login failed for user 'sa'. \uFFFD\uFFFD(",
       "samba_export hatası: Login failed for user "
       "'sa'. \uFFFD\uFFFD("},
      {255, "Invalid object name 'MenuItems'.\r\n", false, "Invalid object name 'MenuItems'.",
       "samba_export hatası: Invalid object name 'MenuItems'."},
  };
  std::vector<std::string> logged;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ps_.exit_code(c.exit);
    ps_.standard_error(c.err);
    if (c.writes_document) ps_.document("{\"yarım\":");
    EXPECT_EQ(export_with({{"connection", "SambaPOS5"}}), Result(std::unexpected(c.want)));
    logged.push_back(c.logged);
    // The log builds up across the cases, and the whole list is compared each time.
    EXPECT_EQ(log(), logged);
    EXPECT_TRUE(fs::is_empty(temp_));
  }
  // Killed after writing a whole document: still a failed run.
  ps_.exit_code(0);
  ps_.standard_error("");
  ps_.document("{}");
  // Exit code 0 and a complete document, yet the run is still rejected because the process was
  // killed.
  ps_.killed_by(SIGKILL);
  EXPECT_EQ(export_with(), Result(std::unexpected("SambaPOS verisi okunamadı")));
  logged.push_back("samba_export hatası: ");
  EXPECT_EQ(log(), logged);
  EXPECT_TRUE(fs::is_empty(temp_));
  // The script's standard output must never show up in the log.
  for (const auto& line : log()) EXPECT_EQ(line.find(kStdoutMarker), std::string::npos);
}

TEST_F(SambaExport, ExitZeroAnswersExactlyTheDocumentsText) {
  std::string document = "{\"kaynak\":\"SambaPOS\",\"ad\":\"Çay \\\"büyük\\\"\\\\ 🍵\"}\n";
  for (int c = 1; c < 32; ++c) document += static_cast<char>(c);
  // Includes all control characters 1 to 31, more than 300000 bytes, and escaped quotes and
  // backslashes. The answer must be the same bytes, as a JSON string and not parsed.
  document += std::string(300000, 'x') + "\"\\/";
  ps_.document(document);
  ps_.standard_error("uyarı: yalnızca bilgi\n");  // error output of a run that succeeded
  auto got = export_with();
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(got->is_string());
  EXPECT_EQ(got->as_string().size(), document.size());
  EXPECT_EQ(std::string_view(got->as_string()), document);
  // The page receives it as a string, its quotes and backslashes escaped once more.
  EXPECT_EQ(boost::json::parse(boost::json::serialize(*got)), *got);
  EXPECT_TRUE(fs::is_empty(temp_));
  EXPECT_TRUE(log().empty());

  ps_.document("");
  // An empty document is an empty answer, not an error.
  EXPECT_EQ(export_with(), Result(boost::json::string("")));
}

TEST_F(SambaExport, ExitZeroWithoutAReadableDocumentRejectsWithTheReadError) {
  EXPECT_EQ(export_with(), Result(std::unexpected("çıktı okunamadı: No such file or directory")));
  EXPECT_TRUE(fs::is_empty(temp_));

  // A byte sequence that is not valid UTF-8 is rejected with the decoder's text.
  ps_.document("{\"ad\":\"\xC7\x61y\"}");  // Latin-1, as a misconfigured writer would
  EXPECT_EQ(export_with(), Result(std::unexpected("çıktı okunamadı: geçerli UTF-8 metin değil")));
  EXPECT_TRUE(fs::is_empty(temp_));
  EXPECT_TRUE(log().empty());
}

TEST_F(SambaExport, StartAndWriteFailuresRejectWithTheSystemsText) {
  ps_.hide();
  EXPECT_EQ(export_with(),
            Result(std::unexpected("PowerShell başlatılamadı: No such file or directory")));
  EXPECT_TRUE(fs::is_empty(temp_));

  // Points at a folder that does not exist, so writing the script fails and no process is started.
  ps_.set("TMPDIR", (temp_ / "yok").string());
  EXPECT_EQ(export_with(),
            Result(std::unexpected("geçici dosya yazılamadı: No such file or directory")));
  EXPECT_TRUE(ps_.runs().empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(SambaExport, TwoExportsStartedTogetherRunOneAfterTheOther) {
  ps_.document("{\"db\":\"{{Baglanti}}\"}");
  ps_.sleep_seconds(1);
  // Each run records whether another run was active at the same time. With a one-second sleep, two
  // parallel runs would overlap.
  ps_.detect_overlap();
  auto first = start({{"connection", "Birinci"}});
  // Both exports are started before either is waited on.
  auto second = start({{"connection", "İkinci"}});
  const Result a = wait(first), b = wait(second);
  EXPECT_EQ(a, Result(boost::json::string("{\"db\":\"Birinci\"}")));
  EXPECT_EQ(b, Result(boost::json::string("{\"db\":\"İkinci\"}")));
  const auto runs = ps_.runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) EXPECT_FALSE(run.at("overlapped").as_bool());
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(SambaExport, AHangingExportLeavesTheEventLoopFree) {
  ps_.document("{}");
  ps_.sleep_seconds(3);
  auto exported = start({});
  auto info = client_->call("client_info").answer;
  // client_info is synchronous: answered inside the call, with the export still running.
  ASSERT_TRUE(ready(info));
  EXPECT_TRUE(info.get().has_value());
  EXPECT_FALSE(ready(exported));
  EXPECT_EQ(wait(exported), Result(boost::json::string("{}")));
}

// A job the runtime drops unrun at shut-down answers with the runtime's own text.
TEST_F(SambaExport, AJobDroppedAtShutDownRejectsWithTheRuntimesText) {
  client_->app().core().runtime = std::make_unique<platform::shell::Runtime>(1, 1);
  ps_.document("{}");
  ps_.sleep_seconds(1);
  auto running = start({});
  // The one blocking thread is taken once the stand-in has started.
  ASSERT_TRUE(client_->backend().pump_until([&] { return !ps_.runs().empty(); }, 60s));
  // The task's body, called here, so its job is surely queued before the shut-down.
  auto promise = std::make_shared<std::promise<Result>>();
  auto queued = promise->get_future();
  platform::shell::Invoke call;
  call.command = "samba_export";
  call.app = client_->app().handle();
  call.answer = platform::shell::Answer([promise](Result r) { promise->set_value(std::move(r)); });
  // Queues a second job behind the one holding the blocking thread.
  samba_export(call, system_services(), std::nullopt);
  // Shutting down drops the queued job without running it, and its answer carries the runtime's
  // cancellation text.
  client_->app().core().runtime->shutdown();
  const Result dropped = wait(queued);
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(std::regex_match(dropped.error(), std::regex(R"(task \d+ was cancelled)")))
      << dropped.error();
  // The dropped job never started PowerShell.
  EXPECT_EQ(ps_.runs().size(), 1u);
  EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace
}  // namespace velundar
