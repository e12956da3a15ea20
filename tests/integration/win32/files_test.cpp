// The client's files in Wine's own application-data folder, and the append lock that keeps
// concurrent log lines whole without holding readers up.
#include <windows.h>
// after windows.h, which they need
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <future>

#include "client_files.hpp"
#include "files.hpp"
#include "platform/os/clock.hpp"
#include "platform/os/env.hpp"
#include "platform/os/files.hpp"
#include "platform/os/paths.hpp"
#include "platform/os/temp_dir.hpp"

namespace velundar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asks the shell for the roaming application-data folder. A null result becomes an empty path, so
// the caller's comparison fails instead of a null pointer reaching the path constructor.
fs::path roaming_app_data() {
  PWSTR p = nullptr;
  // EXPECT and not ASSERT, because the ASSERT macros return from the function and so only work in
  // functions returning void.
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &p), S_OK);
  fs::path out(p ? p : L"");
  // The shell allocates the string with the COM task allocator. It is copied into the path first
  // and freed here. CoTaskMemFree also accepts the null left by a failed call.
  CoTaskMemFree(p);
  return out;
}

TEST(ClientFilesOnWindows, LiveInTheUsersRoamingAppData) {
  const auto appdata = platform::os::env_var("APPDATA");
  ASSERT_TRUE(appdata);
  const fs::path folder = platform::os::path_from_utf8(*appdata);
  // equivalent compares the folders on disk, so a difference only in case or separators between
  // APPDATA and the shell's answer still passes.
  ASSERT_TRUE(fs::equivalent(folder, roaming_app_data())) << *appdata;
  const fs::path client = folder / "TembrisPOS";
  // The client folder must be absent at the start, so reading the log from it afterwards shows
  // that append_client_log created it.
  ASSERT_FALSE(fs::exists(client)) << "left by an earlier run";

  append_client_log("güncelleme yok", platform::os::system_clock());
  const auto log = testing::read_file(client / "istemci.log");
  ASSERT_TRUE(log);
  // Only the two ends of the line are checked, so the stamp between the brackets is not tied to
  // one format.
  EXPECT_TRUE(log->starts_with("[")) << *log;
  EXPECT_TRUE(log->ends_with("] güncelleme yok\n")) << *log;

  // With no sunucu.txt there is no address. Once the file holds the address with a trailing slash
  // and CRLF, both come back stripped.
  EXPECT_EQ(read_server_address(), std::nullopt);
  testing::write_file(client / "sunucu.txt", "https://kasa.ornek.com.tr/\r\n");
  EXPECT_EQ(read_server_address(), "https://kasa.ornek.com.tr");
  // Removing the folder lets the check before the append pass on the next run.
  fs::remove_all(client);
}

// The byte every appender locks, far past any content.
constexpr DWORD kAppendLockHigh = 0x7FFFFFFF;

TEST(ClientFilesOnWindows, AWriterHoldingTheAppendLockStopsWritersButNoReader) {
  testing::TempDir dir;
  const fs::path log = dir.path / "istemci.log";
  ASSERT_TRUE(platform::os::append_to_file(log, "[1] önce\n"));

  // Both share modes stay open so the client's own appends and reads can still open the file. Only
  // the lock is meant to block them.
  HANDLE holder = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // The lock covers one byte at offset kAppendLockHigh·2³², carried in OffsetHigh with Offset left
  // at zero.
  OVERLAPPED at{};
  at.OffsetHigh = kAppendLockHigh;
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits for the lock. Nobody else holds it yet, so it
  // returns at once.
  ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));

  // The read succeeds while the lock is held, because the locked byte lies far past the file's
  // end.
  EXPECT_EQ(platform::os::read_whole_file(log), "[1] önce\n");
  auto writer = std::async(std::launch::async,
                           [&] { return platform::os::append_to_file(log, "[2] sonra\n"); });
  // Still pending after 500 ms: the append is waiting on the held lock.
  EXPECT_EQ(writer.wait_for(500ms), std::future_status::timeout);
  // Once the lock is released and the handle closed, the waiting append finishes, and its line
  // follows the first one whole.
  UnlockFileEx(holder, 0, 1, 0, &at);
  CloseHandle(holder);
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(platform::os::read_whole_file(log), "[1] önce\n[2] sonra\n");
}

TEST(TempFolderOnWindows, IsWhatGetTempPathReportsAndAPrivateFileReplacesWhatStoodThere) {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  ASSERT_GT(n, 0u);
  // The folder itself, without the closing separator GetTempPathW adds.
  EXPECT_EQ(platform::os::system_temp_folder().path().wstring() + L"\\", std::wstring(buf, n));

  testing::TempDir dir;
  const fs::path file = dir.path / "tembris-fis-1.png";
  // A 1000-byte file stands in the way. The expected result of exactly five bytes shows it is
  // replaced whole, with no old tail left.
  testing::write_file(file, std::string(1000, 'e'));
  ASSERT_TRUE(
      platform::os::system_temp_folder().write_private_file(file, std::string("\0yeni", 5)));
  EXPECT_EQ(testing::read_file(file), std::string("\0yeni", 5));
  // A path whose parent folder does not exist makes the write return false.
  EXPECT_FALSE(
      platform::os::system_temp_folder().write_private_file(dir.path / "yok" / "x.png", "x"));
}

}  // namespace
}  // namespace velundar
