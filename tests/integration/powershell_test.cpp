#include "powershell.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "base64.hpp"
#include "encode_base64.hpp"
#include "platform/os/process_self.hpp"
#include "powershell_stand_in.hpp"
#include "printers.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

using testing::PowerShellStandIn;
using testing::TempDir;
namespace fs = std::filesystem;

// The five options that come before the script; with_script appends the script, so it is always
// the sixth argument.
const std::vector<std::string> kFixedArgs = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                             "Bypass", "-Command"};

std::vector<std::string> with_script(const std::string& script) {
  auto args = kFixedArgs;
  args.push_back(script);
  return args;
}

// The image is expected at TMPDIR joined with this name, which carries the test process's id.
std::string image_name() {
  return "tembris-fis-" + std::to_string(platform::os::current_process_id()) + ".png";
}

// For the length of a test, the client's own standard input is a pipe holding bytes, so a child
// that inherited it would not see the null device.
class StdinWithBytes {
 public:
  // dup(0) keeps the real standard input so the destructor can put it back; if dup or pipe fails
  // the constructor throws before fd 0 is touched.
  StdinWithBytes() : saved_(::dup(0)) {
    int fds[2];
    if (saved_ < 0 || ::pipe(fds) != 0) throw std::runtime_error("pipe");
    (void)!::write(fds[1], "kasa girdisi\n", 13);
    ::close(fds[1]);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
  }
  // Puts the saved descriptor back on 0 and closes the copy, so later tests read the real input
  // again.
  ~StdinWithBytes() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

// With this process's stdin holding 13 bytes, a recorded stdinIsNull of true shows the child was
// given a null input rather than inheriting fd 0.
TEST(RunPowershell, PassesTheScriptWholeAsTheSixthArgumentWithNullInput) {
  PowerShellStandIn ps;
  StdinWithBytes stdin_with_bytes;
  // Double and single quotes, a backtick, $, a newline, a tab, a backslash and a non-ASCII letter:
  // any quoting or splitting on the way would alter the recorded sixth argument.
  const std::string script = "Write-Output \"a b\" 'c'\n$x = `$(1) # ünicode\t\\\"";
  ASSERT_TRUE(run_powershell(script, platform::os::system_processes()));
  const auto runs = ps.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(PowerShellStandIn::args(runs[0]), with_script(script));
  EXPECT_TRUE(runs[0].at("stdinIsNull").as_bool());
}

// 0xFD is not valid UTF-8 and is expected back as EF BF BD; for exit 1 the leading space and
// U+00A0 (C2 A0) and the trailing CR LF are trimmed; when only whitespace is left (exit 2) or
// nothing was written (255), the fixed fallback text is expected.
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

// A signal's end is no exit code of the script's own: never success, whatever was printed,
// and the text names the signal. A script that exits with 137 itself is an ordinary failure.
TEST(RunPowershell, EndedByASignalFailsNamingTheSignal) {
  // SIGTERM comes with error output and every case has standard output, yet the expected answer is
  // only the signal text in all three.
  struct Case {
    int signal;
    std::string err;
    std::string want;
  } cases[] = {
      {SIGKILL, "", "PowerShell SIGKILL sinyaliyle sonlandırıldı"},
      {SIGTERM, "uyarı\n", "PowerShell SIGTERM sinyaliyle sonlandırıldı"},
      {SIGSEGV, "", "PowerShell SIGSEGV sinyaliyle sonlandırıldı"},
  };
  for (const auto& c : cases) {
    PowerShellStandIn ps;
    ps.standard_output("EPSON\n");
    ps.standard_error(c.err);
    ps.killed_by(c.signal);
    const auto r = run_powershell("x", platform::os::system_processes());
    EXPECT_EQ(r, std::unexpected(c.want)) << c.signal << ": " << (r ? *r : r.error());
  }
  PowerShellStandIn ps;
  // 128 + 9 = 137 returned as an ordinary exit code must give the plain failure text, not the
  // signal text.
  ps.exit_code(128 + SIGKILL);
  EXPECT_EQ(run_powershell("x", platform::os::system_processes()),
            std::unexpected("PowerShell hata verdi"));
}

TEST(RunPowershell, ReadsLargeOutputsOfBothStreamsToTheEnd) {
  // Each stream is 1 MiB, far more than a pipe holds, so both must be drained while the child
  // still runs; the trailing "son" shows the output arrived to its end.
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
  // A 1.5 s run must still produce its output, with no time limit cutting it off.
  ps.sleep_seconds(1.5);
  EXPECT_EQ(run_powershell("x", platform::os::system_processes()), "bitti");
}

TEST(RunPowershell, StartFailureCarriesTheSystemsText) {
  {
    PowerShellStandIn ps;
    // With PATH holding only an empty folder, the start fails and the system's text for ENOENT
    // follows the fixed prefix.
    ps.hide();
    EXPECT_EQ(run_powershell("x", platform::os::system_processes()),
              std::unexpected("PowerShell başlatılamadı: No such file or directory"));
  }
  {
    // Found on PATH but not executable.
    TempDir dir;
    // A file named powershell.exe that is found on PATH but cannot be run; the test expects the
    // system's text for EACCES.
    testing::write_file(dir.path / "powershell.exe", "#!/bin/sh\n");
    testing::ScopedEnv env("PATH", dir.path.string());
    EXPECT_EQ(run_powershell("x", platform::os::system_processes()),
              std::unexpected("PowerShell başlatılamadı: Permission denied"));
  }
}

TEST(ListWindowsPrinters, AnswersTrimmedNonBlankLinesInOrderWithDuplicates) {
  PowerShellStandIn ps;
  // CR LF endings, blank and space-only lines, a leading tab, edge spaces, a repeated name and an
  // invalid 0xFD byte; the expected list keeps order and duplicates and decodes 0xFD as U+FFFD.
  ps.standard_output(" EPSON TM-T20 \r\n\r\nKasa’nın yazıcısı\n\tZebra\nZebra\n  \nHP\xFD\n");
  EXPECT_EQ(testing::TestClient().answer("list_windows_printers"),
            boost::json::value(boost::json::array{"EPSON TM-T20", "Kasa’nın yazıcısı", "Zebra",
                                                  "Zebra", "HP\xEF\xBF\xBD"}));
  // The recorded run carries the fixed Get-Printer pipeline as its sixth argument.
  EXPECT_EQ(PowerShellStandIn::args(ps.runs().at(0)),
            with_script("Get-Printer -ErrorAction SilentlyContinue | Select-Object -ExpandProperty "
                        "Name"));
}

TEST(ListWindowsPrinters, EmptyOutputIsTheEmptyListAndFailureRejects) {
  PowerShellStandIn ps;
  EXPECT_EQ(testing::TestClient().answer("list_windows_printers"),
            boost::json::value(boost::json::array{}));
  ps.exit_code(1);
  ps.standard_error("Get-Printer : erişim reddedildi\r\n");
  EXPECT_EQ(testing::TestClient().answer("list_windows_printers"),
            std::unexpected("Get-Printer : erişim reddedildi"));
  ps.hide();
  EXPECT_EQ(testing::TestClient().answer("list_windows_printers"),
            std::unexpected("PowerShell başlatılamadı: No such file or directory"));
}

class PrintWindowsImage : public ::testing::Test {
 protected:
  // The temporary folder's name holds every quote kind, so the path must survive the script.
  void SetUp() override {
    // The folder name holds an apostrophe, curly single and double quotes, a backtick and $x, so a
    // path that is quoted or escaped wrongly would not reach the script intact.
    temp_ = scratch_.path / "kasa'nın ‘geçici’ “klasörü” `$x";
    fs::create_directory(temp_);
    ps_.set("TMPDIR", temp_.string());
    image_ = temp_ / image_name();
    ps_.watch(image_);
  }

  platform::shell::Result print(const std::string& printer, const std::string& png) {
    return testing::TestClient().answer(
        "print_windows_image", {{"printer", printer}, {"pngB64", testing::to_base64(png)}});
  }

  TempDir scratch_;
  PowerShellStandIn ps_;
  fs::path temp_, image_;
};

// PNG signature, then bytes that are not text.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\xFF\x01 kasa", 8);

TEST_F(PrintWindowsImage, RunsTheScriptWhileTheImageExistsOwnerOnlyThenDeletesIt) {
  // The printer name holds quotes, $(...) and a backtick escape; the expected arguments are built
  // by image_print_script from the same name, so the quoting is compared byte for byte.
  const std::string printer = "Kasa'nın \"EPSON\" $(Get-Date) `n";
  EXPECT_EQ(print(printer, kPng), platform::shell::Result(nullptr));
  const auto runs = ps_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(PowerShellStandIn::args(runs[0]),
            with_script(image_print_script(image_.string(), printer)));
  const auto& seen = runs[0].at("watch").as_object();
  ASSERT_TRUE(seen.at("exists").as_bool());
  EXPECT_FALSE(seen.at("link").as_bool());
  EXPECT_EQ(seen.at("mode").as_int64(), 0600);
  EXPECT_EQ(decode_base64_arg(seen.at("bytesB64").as_string()), kPng);
  // After the answer the image must be gone.
  EXPECT_FALSE(fs::exists(image_));
}

TEST_F(PrintWindowsImage, FailureRejectsWithTheErrorOutputAndStillDeletes) {
  struct Case {
    int exit;
    std::string err;
    std::string want;
  } cases[] = {
      {1, "Windows yazıcısı bulunamadı: Yok\r\n", "Windows yazıcısı bulunamadı: Yok"},
      {1, "", "PowerShell hata verdi"},
  };
  // One fixture for every case: after each failure the image must already be deleted, and an empty
  // error output yields the fallback text.
  for (const auto& c : cases) {
    ps_.exit_code(c.exit);
    ps_.standard_error(c.err);
    EXPECT_EQ(print("Yok", kPng), std::unexpected(c.want));
    EXPECT_FALSE(fs::exists(image_));
  }
  // Even when PowerShell cannot start, no image is left behind.
  ps_.hide();
  EXPECT_EQ(print("Yok", kPng),
            std::unexpected("PowerShell başlatılamadı: No such file or directory"));
  EXPECT_FALSE(fs::exists(image_));
}

TEST_F(PrintWindowsImage, ReplacesALinkOrStaleFileWithoutWritingThroughIt) {
  // The victim lies outside the temporary folder; a symlink to it sits where the image will be
  // written.
  const fs::path victim = scratch_.path / "kurban.txt";
  testing::write_file(victim, "dokunma");
  fs::create_symlink(victim, image_);
  EXPECT_EQ(print("Kasa", kPng), platform::shell::Result(nullptr));
  // The victim keeps its text, so the write did not go through the link.
  EXPECT_EQ(testing::read_file(victim), "dokunma");
  auto runs = ps_.runs();
  const auto& seen = runs.at(0).at("watch").as_object();
  EXPECT_FALSE(seen.at("link").as_bool());
  EXPECT_EQ(seen.at("mode").as_int64(), 0600);

  // A stale file left by a crash, world-readable: replaced by an owner-only one.
  testing::write_file(image_, "eski");
  // A leftover file with mode 0644 at the image path.
  fs::permissions(image_, fs::perms(0644));
  EXPECT_EQ(print("Kasa", kPng), platform::shell::Result(nullptr));
  runs = ps_.runs();
  const auto& again = runs.at(1).at("watch").as_object();
  EXPECT_EQ(again.at("mode").as_int64(), 0600);
  EXPECT_EQ(decode_base64_arg(again.at("bytesB64").as_string()), kPng);
  EXPECT_FALSE(fs::exists(image_));
}

TEST_F(PrintWindowsImage, WriteFailureRejectsWithoutStartingPowerShell) {
  // TMPDIR names a folder that does not exist, so creating the image fails with ENOENT and no run
  // may be recorded.
  ps_.set("TMPDIR", (temp_ / "yok").string());
  EXPECT_EQ(print("Kasa", kPng),
            std::unexpected("geçici dosya yazılamadı: No such file or directory"));
  EXPECT_TRUE(ps_.runs().empty());
}

TEST_F(PrintWindowsImage, BadBase64RejectsBeforeAnythingIsWritten) {
  // The newline inside the base64 text is expected to be refused with the base64 error prefix,
  // before any file or run.
  auto got = testing::TestClient().answer("print_windows_image",
                                          {{"printer", "Kasa"}, {"pngB64", "iVBOR\nw0K"}});
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("base64 çözülemedi: ")) << got.error();
  EXPECT_TRUE(ps_.runs().empty());
  EXPECT_FALSE(fs::exists(image_));
}

}  // namespace
}  // namespace velundar
