/*
 * Tests the two client file helpers against a temporary APPDATA: read_server_address, which reads
 * a server address file beneath it, and append_client_log, which appends timestamped lines to a
 * log file beneath it. Each test points APPDATA at a fresh TempDir through ScopedEnv, so files
 * from one case never reach the next, and it checks contents with the shared write_file and
 * read_file helpers. Together the expectations pin down trimming, scheme checks, the timestamp
 * format, folder creation, and whole lines under concurrent writers.
 */
#include "client_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fake_clock.hpp"
#include "files.hpp"
#include "scoped_env.hpp"

namespace velundar {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(ReadServerAddress, TakesTheTrimmedHttpAddressOrNothing) {
  struct Case {
    const char* name;
    // A nullopt here means no file is written at all for the case.
    std::optional<std::string> file;  // nothing: no file
    std::optional<std::string> want;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"host and path, slash, line break", "https://kasa.ornek.com/yol/\n",
       "https://kasa.ornek.com/yol"},
      {"several slashes", "  https://kasa.ornek.com///\r\n", "https://kasa.ornek.com"},
      {"plain http with port and blank", "http://10.0.0.5:8080/a b", "http://10.0.0.5:8080/a b"},
      {"scheme only", "https://", std::nullopt},
      {"capital scheme", "HTTPS://kasa.ornek.com", std::nullopt},
      {"no scheme", "kasa.ornek.com", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBFhttps://kasa.ornek.com", std::nullopt},
      {"several lines", "https://a.ornek.com\nikinci satir\n", "https://a.ornek.com\nikinci satir"},
      {"empty", "", std::nullopt},
      {"blanks and slashes", " / //\t/ ", std::nullopt},
      {"not utf-8", "https://kasa\xFF.com", std::nullopt},
      {"unicode blanks", "\xE3\x80\x80https://kasa.ornek.com\xC2\xA0", "https://kasa.ornek.com"},
  };
  // Each case gets its own folder and APPDATA value, and both are restored when the loop body
  // ends.
  for (const auto& c : cases) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", dir.path.string());
    if (c.file) testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", *c.file);
    EXPECT_EQ(read_server_address(), c.want) << c.name;
    // Reading must not create the application folder when the file is absent.
    if (!c.file) {
      EXPECT_FALSE(std::filesystem::exists(dir.path / "TembrisPOS")) << c.name;
    }
  }
}

// An unset APPDATA and one that is not valid Unicode both give nothing. An empty APPDATA resolves
// against the current directory. A folder standing where the file should be also gives nothing.
TEST(ReadServerAddress, NothingWithoutAUsableAppdata) {
  TempDir dir;
  testing::write_file(dir.path / "TembrisPOS" / "sunucu.txt", "https://kasa.ornek.com");
  {
    ScopedEnv appdata("APPDATA", std::nullopt);
    EXPECT_EQ(read_server_address(), std::nullopt);
  }
  {
    ScopedEnv appdata("APPDATA", dir.path.string() + "\xFF");  // not valid Unicode
    EXPECT_EQ(read_server_address(), std::nullopt);
  }
  {
    // An empty value is a folder path too: relative to the current folder.
    ScopedEnv appdata("APPDATA", "");
    // The working directory is process-wide, so it is put back at the end of the block. EXPECT_EQ
    // rather than ASSERT keeps that restore reachable even when the check fails.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    EXPECT_EQ(read_server_address(), "https://kasa.ornek.com");
    std::filesystem::current_path(cwd);
  }
  {
    TempDir other;
    std::filesystem::create_directories(other.path / "TembrisPOS" / "sunucu.txt");  // a folder
    ScopedEnv appdata("APPDATA", other.path.string());
    EXPECT_EQ(read_server_address(), std::nullopt);
  }
}

// Both the content and the result change between the two calls, so no address may be cached from
// the first read.
TEST(ReadServerAddress, ReadsTheFileAnewEveryTime) {
  TempDir dir;
  ScopedEnv appdata("APPDATA", dir.path.string());
  const auto file = dir.path / "TembrisPOS" / "sunucu.txt";
  testing::write_file(file, "https://bir.ornek.com");
  EXPECT_EQ(read_server_address(), "https://bir.ornek.com");
  testing::write_file(file, "https://iki.ornek.com/");
  EXPECT_EQ(read_server_address(), "https://iki.ornek.com");
}

// Wall-clock seconds since the epoch, used to bound the timestamps that the real clock puts into
// the log.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(AppendClientLog, WritesBracketedSecondsBlankMessageAndLineFeed) {
  TempDir dir;
  // APPDATA points at folders that do not exist yet, so the log writer must create the whole chain
  // of parents.
  ScopedEnv appdata("APPDATA", (dir.path / "yok" / "ic").string());  // parents missing
  const auto before = now_seconds();
  append_client_log("güncelleme yok", platform::os::system_clock());
  append_client_log("iki\nsatır", platform::os::system_clock());
  const auto after = now_seconds();

  const auto log = testing::read_file(dir.path / "yok" / "ic" / "TembrisPOS" / "istemci.log");
  ASSERT_TRUE(log);
  std::smatch m;
  // Each line is a ten-digit positive second count in brackets, one blank, the message exactly as
  // given, and a closing line feed. The inner line break in the second message is written as is,
  // not escaped.
  ASSERT_TRUE(std::regex_match(*log, m,
                               std::regex("\\[([1-9][0-9]{9})\\] güncelleme yok\n"
                                          "\\[([1-9][0-9]{9})\\] iki\nsatır\n")))
      << *log;
  // Both timestamps must fall between the readings taken before and after the writes, which shows
  // the real clock was used.
  for (int i : {1, 2}) {
    EXPECT_GE(std::stoll(m[i]), before);
    EXPECT_LE(std::stoll(m[i]), after);
  }
}

// A time of 1'700'000'000'999 ms is truncated to 1700000000 s, dropping the .999. A time one day
// before the epoch is written as 0 rather than a negative count.
TEST(AppendClientLog, TakesWholeSecondsFromTheClockAndZeroBefore1970) {
  struct Case {
    std::chrono::system_clock::time_point time;
    std::string want;
  } cases[] = {
      {std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999)),
       "[1700000000] güncelleme yok\n"},
      {std::chrono::system_clock::time_point(std::chrono::seconds(-86'400)),
       "[0] güncelleme yok\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", dir.path.string());
    testing::FakeClock clock;
    clock.time = c.time;
    append_client_log("güncelleme yok", clock);
    EXPECT_EQ(testing::read_file(dir.path / "TembrisPOS" / "istemci.log"), c.want);
  }
}

TEST(AppendClientLog, KeepsWhatTheFileHeld) {
  TempDir dir;
  ScopedEnv appdata("APPDATA", dir.path.string());
  const auto file = dir.path / "TembrisPOS" / "istemci.log";
  testing::write_file(file, "[1] eski\n");
  append_client_log("yeni", platform::os::system_clock());
  const auto log = testing::read_file(file);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->starts_with("[1] eski\n[")) << *log;
  EXPECT_TRUE(log->ends_with("] yeni\n")) << *log;
}

// The current directory is moved into an empty TempDir, so any write made relative to it would
// make is_empty fail.
TEST(AppendClientLog, WritesNothingAnywhereWithoutAppdataOrWhenTheFolderCannotBeMade) {
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  {
    ScopedEnv appdata("APPDATA", std::nullopt);
    append_client_log("kayıt", platform::os::system_clock());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  {
    // A regular file where the base folder should be makes folder creation fail. The file must
    // stay empty afterwards.
    testing::write_file(dir.path / "dosya", "");
    ScopedEnv appdata("APPDATA", (dir.path / "dosya").string());  // a file, not a folder
    append_client_log("kayıt", platform::os::system_clock());     // must not throw or crash
    EXPECT_EQ(testing::read_file(dir.path / "dosya"), "");
  }
  std::filesystem::current_path(cwd);
}

// Eight threads each append 1000 lines carrying the thread number, the line number and 40 copies
// of that thread's letter. Every line in the result must match the shape whole and carry its own
// thread's letter. Each (thread, line) pair must appear exactly once, so no line was split, merged
// or lost.
TEST(AppendClientLog, ConcurrentWritersNeverInterleaveInsideALine) {
  TempDir dir;
  ScopedEnv appdata("APPDATA", dir.path.string());
  constexpr int kThreads = 8, kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        append_client_log("yazıcı " + std::to_string(t) + " satır " + std::to_string(i) + " " +
                              std::string(40, static_cast<char>('a' + t)),
                          platform::os::system_clock());
    });
  for (auto& th : threads) th.join();

  const auto log = testing::read_file(dir.path / "TembrisPOS" / "istemci.log");
  ASSERT_TRUE(log);
  std::istringstream in(*log);
  std::string line;
  std::set<std::pair<int, int>> seen;
  // Thread numbers 0 to 7 map to the letters a to h, which is what the 40-letter run is checked
  // against.
  const std::regex shape("\\[[0-9]+\\] yazıcı ([0-7]) satır ([0-9]+) ([a-h]{40})");
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[3].str(), std::string(40, static_cast<char>('a' + t)));
    // emplace returns false for a pair already seen, which catches a duplicated line.
    EXPECT_TRUE(seen.emplace(t, std::stoi(m[2])).second) << line;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace velundar
