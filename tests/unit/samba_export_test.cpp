// The export job against fakes: the order of its steps, which file goes when, and the log line
// stamped by the bound clock.
#include "samba_export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "files.hpp"
#include "platform/os/process_self.hpp"
#include "scoped_env.hpp"

namespace velundar {
namespace {

using platform::os::ProcessOutput;

TEST(SambaExportJob, RemovesTheScriptRightAfterTheRunAndTheDocumentAfterItsRead) {
  struct Case {
    const char* name;
    std::expected<ProcessOutput, std::string> run;  // nothing: the script cannot be written
    bool writes_document;
    // In the failed case the expected error is the output's " X\r\n" with the white space trimmed.
    std::expected<std::string, std::string> want;
    std::vector<std::string> steps;  // after the script's write
    std::string logged;
  } cases[] = {
      {"success",
       ProcessOutput{0, "", "çıktı", "uyarı"},
       true,
       "{\"db\":1}",
       {"run powershell.exe", "remove ps1", "remove json"},
       ""},
      {"script failed",
       ProcessOutput{1, "", "", " X\r\n"},
       true,
       std::unexpected("X"),
       {"run powershell.exe", "remove ps1", "remove json"},
       "[1700000000] samba_export hatası: X\n"},
      // The document is not touched when PowerShell never started.
      {"no PowerShell",
       std::unexpected("yok"),
       false,
       std::unexpected("PowerShell başlatılamadı: yok"),
       {"run powershell.exe", "remove ps1"},
       ""},
      {"no script file",
       std::unexpected(""),
       false,
       std::unexpected("geçici dosya yazılamadı: disk dolu"),
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ScopedEnv appdata("APPDATA", dir.path.string());
    testing::Fakes fakes;
    fakes.temp->folder = dir.path;
    // An empty steps list marks the case where writing the script fails: the fake temp folder
    // reports "disk dolu", and nothing is run or removed.
    if (c.steps.empty()) fakes.temp->write_error = "disk dolu";
    fakes.processes->result = c.run;
    // The script and document names carry the process id, so the expected paths are built the same
    // way.
    const std::string pid = std::to_string(platform::os::current_process_id());
    const auto script = dir.path / ("tembris-samba-" + pid + ".ps1");
    const auto document = dir.path / ("tembris-samba-" + pid + ".json");
    std::string seen_script;
    // Runs while the fake process runs. It captures the script as it stands then, because the job
    // removes it right after the run, and it plants the document that the job reads next.
    fakes.processes->during = [&](const testing::FakeProcesses::Run&) {
      seen_script = fakes.temp->files[script];
      if (c.writes_document) testing::write_file(document, "{\"db\":1}");
    };

    EXPECT_EQ(samba_export_blocking(std::nullopt, *fakes.processes, *fakes.temp, *fakes.clock),
              c.want);
    // Every case begins with the script's write; the short names in the case table are expanded to
    // full paths here.
    std::vector<std::string> steps = {"write " + script.string()};
    for (const auto& s : c.steps)
      steps.push_back(s == "remove ps1"    ? "remove " + script.string()
                      : s == "remove json" ? "remove " + document.string()
                                           : s);
    EXPECT_EQ(fakes.log(), steps);
    if (!c.steps.empty()) {
      EXPECT_EQ(seen_script, samba_export_script());
    }
    // With APPDATA pointing at the temp dir, the log lands in TembrisPOS/istemci.log. An absent
    // file reads as empty, meaning nothing was logged, and the stamp comes from the fake clock.
    EXPECT_EQ(testing::read_file(dir.path / "TembrisPOS" / "istemci.log").value_or(""), c.logged);
  }
}

}  // namespace
}  // namespace velundar
