// What differs on Windows: the start failure's system text, the temporary folder of
// GetTempPathW. The runner's own cases are in powershell_runner_test.cpp.
#include "powershell.hpp"

#include <gtest/gtest.h>

#include "base64.hpp"
#include "encode_base64.hpp"
#include "platform/os/process.hpp"
#include "platform/os/process_self.hpp"
#include "platform/os/temp_dir.hpp"
#include "powershell_stand_in.hpp"
#include "printers.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

using testing::PowerShellStandIn;
using testing::TempDir;
using testing::with_script;
namespace fs = std::filesystem;

// The error must start with the fixed prefix and carry at least four more characters, so an empty
// or near-empty system text fails the check.
void expect_start_failure(const std::expected<std::string, std::string>& got) {
  ASSERT_FALSE(got);
  const std::string prefix = "PowerShell başlatılamadı: ";
  EXPECT_TRUE(got.error().starts_with(prefix)) << got.error();
  EXPECT_GT(got.error().size(), prefix.size() + 3) << got.error();  // the system's own text
}

// Two ways to fail the start: no PowerShell found at all, and a file of that name that Windows
// cannot run as a program.
TEST(RunPowershellOnWindows, StartFailureCarriesTheSystemsText) {
  PowerShellStandIn ps;
  ps.hide();
  expect_start_failure(run_powershell("x", platform::os::system_processes()));
  // A file of that name that is no program.
  TempDir dir;
  testing::write_file(dir.path / "powershell.exe", "#!/bin/sh\n");
  // PATH names only the scratch folder, so the file written there is the one found.
  ps.set("PATH", dir.path.string());
  expect_start_failure(run_powershell("x", platform::os::system_processes()));
}

class PrintWindowsImageOnWindows : public ::testing::Test {
 protected:
  // The temporary folder is what GetTempPathW reports: TMP first. Its name holds quotes.
  void SetUp() override {
    // The apostrophe and curly quotes in the folder name force the script to quote the image path
    // correctly.
    temp_ = scratch_.path / "kasa'nın ‘geçici’ klasörü";
    fs::create_directory(temp_);
    ps_.set("TMP", temp_.string());
    image_ = temp_ / ("tembris-fis-" + std::to_string(platform::os::current_process_id()) + ".png");
    ps_.watch(image_);
  }

  // Sends the request through the test client with the PNG as Base64, the same way any caller
  // does.
  platform::shell::Result print(const std::string& printer, const std::string& png) {
    return testing::TestClient().answer(
        "print_windows_image", {{"printer", printer}, {"pngB64", testing::to_base64(png)}});
  }

  TempDir scratch_;
  PowerShellStandIn ps_;
  fs::path temp_, image_;
};

// The eight-byte PNG signature followed by eight bytes that include NUL and 0xFF. The explicit
// lengths keep the NUL.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\xFF\x01 kasa", 8);

TEST_F(PrintWindowsImageOnWindows, RunsTheScriptWhileTheImageExistsThenDeletesIt) {
  // Confirms the client's temporary folder follows TMP, so image_ is where the file really goes.
  ASSERT_EQ(platform::os::system_temp_folder().path(), temp_);
  // Quotes and a subexpression in the printer name. The comparison with image_print_script pins
  // exactly how the name is embedded.
  const std::string printer = "Kasa'nın \"EPSON\" $(Get-Date)";
  EXPECT_EQ(print(printer, kPng), platform::shell::Result(nullptr));
  const auto runs = ps_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(PowerShellStandIn::args(runs[0]),
            with_script(image_print_script(image_.string(), printer)));
  const auto& seen = runs[0].at("watch").as_object();
  // While the script ran, the image existed and held exactly kPng. Afterwards it is gone.
  ASSERT_TRUE(seen.at("exists").as_bool());
  EXPECT_EQ(decode_base64_arg(seen.at("bytesB64").as_string()), kPng);
  EXPECT_FALSE(fs::exists(image_));

  ps_.exit_code(1);
  ps_.standard_error("Windows yazıcısı bulunamadı: Yok\r\n");
  // A failing run rejects with standard error minus its CRLF, and the image is still deleted.
  EXPECT_EQ(print("Yok", kPng), std::unexpected("Windows yazıcısı bulunamadı: Yok"));
  EXPECT_FALSE(fs::exists(image_));
}

TEST_F(PrintWindowsImageOnWindows, WriteFailureRejectsWithoutStartingPowerShell) {
  // TMP now names a folder that does not exist, so writing the image fails before any run.
  ps_.set("TMP", (temp_ / "yok").string());
  const auto got = print("Kasa", kPng);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("geçici dosya yazılamadı: ")) << got.error();
  EXPECT_TRUE(ps_.runs().empty());
}

}  // namespace
}  // namespace velundar
