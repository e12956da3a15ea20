// The PowerShell runner against the stand-in powershell.exe, the same on every system: the
// arguments, the empty input, both outputs and the exit code, and the printer list built on it.
#include <gtest/gtest.h>

#include "platform/os/process.hpp"
#include "powershell.hpp"
#include "powershell_stand_in.hpp"
#include "test_client.hpp"
#include "test_env.hpp"

namespace velundar {
namespace {

using testing::PowerShellStandIn;
using testing::with_script;

// StdinWithBytes puts bytes on this process's standard input, so stdinIsNull being true shows the
// child was given a null input.
TEST(RunPowershell, PassesTheScriptWholeAsTheSixthArgumentWithNullInput) {
  PowerShellStandIn ps;
  testing::StdinWithBytes stdin_with_bytes;
  // Quotes of both kinds, a backtick, $, a newline, a tab, a backslash and a non-ASCII letter; any
  // quoting or splitting would change the recorded argument.
  const std::string script = "Write-Output \"a b\" 'c'\n$x = `$(1) # ünicode\t\\\"";
  ASSERT_TRUE(run_powershell(script, platform::os::system_processes()));
  const auto runs = ps.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(PowerShellStandIn::args(runs[0]), with_script(script));
  EXPECT_TRUE(runs[0].at("stdinIsNull").as_bool());
}

TEST(RunPowershell, ExitCodeAloneDecidesBetweenOutputAndErrorText) {
  struct Case {
    int exit;
    std::string out, err;
    std::expected<std::string, std::string> want;
  } cases[] = {
      // Success: standard output decoded with U+FFFD, untrimmed; error output ignored.
      {0,
       " a\xFD"
       "b\r\n  ",
       "uyarı",
       " a\xEF\xBF\xBD"
       "b\r\n  "},
      {0, "", "hata", ""},
      // Failure: trimmed error output, decoded; standard output ignored.
      {1, "çıktı",
       " \xC2\xA0Yaz\xFD"
       "c\xFD bulunamad\xFD\r\n",
       std::unexpected("Yaz\xEF\xBF\xBD"
                       "c\xEF\xBF\xBD bulunamad\xEF\xBF\xBD")},
      {2, "çıktı", " \r\n\t", std::unexpected("PowerShell hata verdi")},
      {255, "", "", std::unexpected("PowerShell hata verdi")},
  };
  for (const auto& c : cases) {
    PowerShellStandIn ps;
    ps.exit_code(c.exit);
    ps.standard_output(c.out);
    ps.standard_error(c.err);
    EXPECT_EQ(run_powershell("x", platform::os::system_processes()), c.want) << "exit " << c.exit;
  }
}

TEST(RunPowershell, ReadsLargeOutputsOfBothStreamsToTheEnd) {
  // Each stream is 1 MiB, more than a pipe holds, so both must be read while the child runs; "son"
  // marks the end of standard output.
  const std::string big_err(1 << 20, 'e');
  const std::string big_out = std::string(1 << 20, 'o') + "son";
  PowerShellStandIn ps;
  ps.standard_error(big_err);
  ps.standard_output(big_out);
  EXPECT_EQ(run_powershell("x", platform::os::system_processes()), big_out);
  ps.exit_code(3);
  EXPECT_EQ(run_powershell("x", platform::os::system_processes()), std::unexpected(big_err));
}

TEST(RunPowershell, WaitsForASlowScriptWithoutATimeOut) {
  PowerShellStandIn ps;
  ps.standard_output("bitti");
  ps.sleep_seconds(1.5);
  EXPECT_EQ(run_powershell("x", platform::os::system_processes()), "bitti");
}

TEST(ListWindowsPrinters, AnswersTrimmedNonBlankLinesInOrderWithDuplicates) {
  PowerShellStandIn ps;
  // CR LF endings, blank and space-only lines, a tab, edge spaces, a repeated name and an invalid
  // 0xFD byte, which comes back as U+FFFD.
  ps.standard_output(" EPSON TM-T20 \r\n\r\nKasa’nın yazıcısı\n\tZebra\nZebra\n  \nHP\xFD\n");
  EXPECT_EQ(testing::TestClient().answer("list_windows_printers"),
            boost::json::value(boost::json::array{"EPSON TM-T20", "Kasa’nın yazıcısı", "Zebra",
                                                  "Zebra", "HP\xEF\xBF\xBD"}));
  // The first recorded run has the fixed Get-Printer pipeline as its script argument.
  EXPECT_EQ(PowerShellStandIn::args(ps.runs().at(0)),
            with_script("Get-Printer -ErrorAction SilentlyContinue | Select-Object -ExpandProperty "
                        "Name"));
}

}  // namespace
}  // namespace velundar
