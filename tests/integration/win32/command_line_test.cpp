// The standard Windows quoting against the system's own reader of command lines, and through a
// real child started with CreateProcessW.
#include "platform/os/command_line.hpp"

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "platform/os/process.hpp"
#include "powershell_stand_in.hpp"

namespace velundar {
namespace {

// Arguments that quoting must carry unchanged: empty text, whitespace, quotes, runs of backslashes
// before a quote or at the end, shell characters, non-ASCII text, an emoji outside the basic
// plane, and text that looks like an option.
const std::vector<std::string> kHostile = {
    "",
    "a b",
    "\ttab\t",
    "satır\nsonu",
    "\"",
    "\"\"",
    "a\"b",
    "\\",
    "\\\\",
    "son\\",
    "son\\\\",
    "\\\"",
    "a\\\\\"b",
    "C:\\Program Files\\x\\",
    "C:\\yol\\ile\\",
    "%PATH%",
    "^&|<>()",
    "a & calc",
    "'tek' \"çift\"",
    "Kasa’nın yazıcısı İıŞşĞğÜüÖöÇç",
    "😀 emoji",
    " baştaki ve sondaki ",
    "\v",
    "-Command",
    "$x = `$(1); Write-Output \"a b\"",
};

// Makes one call to measure the UTF-16 length and a second to convert into a string of that size.
// Empty input gives an empty string.
std::wstring wide(const std::string& s) {
  std::wstring out(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s.data(),
                                                           static_cast<int>(s.size()), nullptr, 0)),
                   L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                      static_cast<int>(out.size()));
  return out;
}

TEST(WindowsQuoting, EveryArgumentComesBackFromCommandLineToArgvW) {
  // The program path contains a space, so argv[0] must also survive quoting.
  const auto line =
      platform::os::windows_command_line("C:\\Program Files\\ps\\powershell.exe", kHostile);
  ASSERT_TRUE(line);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(wide(*line).c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  // The count is one more than the arguments because argv[0] is the program. The line is printed
  // on failure for inspection.
  ASSERT_EQ(argc, static_cast<int>(kHostile.size()) + 1) << *line;
  EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\ps\\powershell.exe");
  for (size_t i = 0; i < kHostile.size(); ++i)
    EXPECT_EQ(std::wstring(argv[i + 1]), wide(kHostile[i])) << "argument " << i << ": " << *line;
  // CommandLineToArgvW's array must be released with LocalFree.
  LocalFree(argv);
}

TEST(WindowsQuoting, AChildStartedHiddenReceivesTheSameArguments) {
  testing::PowerShellStandIn ps;
  const auto run = platform::os::run_process("powershell.exe", kHostile);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  const auto runs = ps.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(testing::PowerShellStandIn::args(runs[0]), kHostile);
  EXPECT_TRUE(runs[0].at("stdinIsNull").as_bool());
}

TEST(WindowsQuoting, TextNoCommandLineCanCarryIsRefusedUnstarted) {
  // A quote in the program name, an empty program name and an embedded NUL each make building the
  // line fail.
  EXPECT_FALSE(platform::os::windows_command_line("a\"b.exe", {}));
  EXPECT_FALSE(platform::os::windows_command_line("", {}));
  EXPECT_FALSE(platform::os::windows_command_line("x.exe", {std::string("a\0b", 3)}));
  testing::PowerShellStandIn ps;
  EXPECT_FALSE(platform::os::run_process("powershell.exe", {std::string("-Command\0x", 10)}));
  EXPECT_TRUE(ps.runs().empty());
}

}  // namespace
}  // namespace velundar
