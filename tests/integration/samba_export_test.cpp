// The export through the headless shell, with the stand-in powershell.exe playing the script.
#include "samba_export.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>

#include "base64.hpp"
#include "platform/os/process_self.hpp"
#include "samba_export_fixture.hpp"

namespace velundar {
namespace {

using platform::shell::Result;
using testing::kStdoutMarker;
using testing::PowerShellStandIn;
using testing::SambaExport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
  fs::create_symlink(victim, script_);
  ps_.document("{}");
  ASSERT_TRUE(export_with());
  EXPECT_EQ(testing::read_file(victim), "dokunma");

  const auto seen = ps_.runs().at(0).at("watch").as_object();
  ASSERT_TRUE(seen.at("exists").as_bool());
  EXPECT_FALSE(seen.at("link").as_bool());
  EXPECT_EQ(seen.at("mode").as_int64(), 0600);
  const auto bytes = decode_base64_arg(seen.at("bytesB64").as_string());
  ASSERT_TRUE(bytes);
  const auto repository =
      testing::read_file(fs::path(VELUNDAR_SOURCE_DIR) / "scripts" / "sambapos-aktar.ps1");
  EXPECT_EQ(*bytes, repository);
  EXPECT_EQ(*bytes, samba_export_script());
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
    EXPECT_EQ(log(), logged);
    EXPECT_TRUE(fs::is_empty(temp_));
  }
  // Killed after writing a whole document: still a failed run.
  ps_.exit_code(0);
  ps_.standard_error("");
  ps_.document("{}");
  ps_.killed_by(SIGKILL);
  EXPECT_EQ(export_with(), Result(std::unexpected("SambaPOS verisi okunamadı")));
  logged.push_back("samba_export hatası: ");
  EXPECT_EQ(log(), logged);
  EXPECT_TRUE(fs::is_empty(temp_));
  for (const auto& line : log()) EXPECT_EQ(line.find(kStdoutMarker), std::string::npos);
}

TEST_F(SambaExport, ExitZeroAnswersExactlyTheDocumentsText) {
  std::string document = "{\"kaynak\":\"SambaPOS\",\"ad\":\"Çay \\\"büyük\\\"\\\\ 🍵\"}\n";
  for (int c = 1; c < 32; ++c) document += static_cast<char>(c);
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
  EXPECT_EQ(export_with(), Result(boost::json::string("")));
}

TEST_F(SambaExport, ExitZeroWithoutAReadableDocumentRejectsWithTheReadError) {
  EXPECT_EQ(export_with(), Result(std::unexpected("çıktı okunamadı: No such file or directory")));
  EXPECT_TRUE(fs::is_empty(temp_));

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

  ps_.set("TMPDIR", (temp_ / "yok").string());
  EXPECT_EQ(export_with(),
            Result(std::unexpected("geçici dosya yazılamadı: No such file or directory")));
  EXPECT_TRUE(ps_.runs().empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(SambaExport, TwoExportsStartedTogetherRunOneAfterTheOther) {
  ps_.document("{\"db\":\"{{Baglanti}}\"}");
  ps_.sleep_seconds(1);
  ps_.detect_overlap();
  auto first = start({{"connection", "Birinci"}});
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
  samba_export(call, system_services(), std::nullopt);
  client_->app().core().runtime->shutdown();
  const Result dropped = wait(queued);
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(std::regex_match(dropped.error(), std::regex(R"(task \d+ was cancelled)")))
      << dropped.error();
  EXPECT_EQ(ps_.runs().size(), 1u);
  EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace
}  // namespace velundar
