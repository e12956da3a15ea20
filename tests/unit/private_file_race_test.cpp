// write_private_file when the name is taken again between its unlink and its create, or cannot
// be unlinked at all. This program's own unlink stands in for the system's (the executable's
// symbol comes first) and lets a test plant a name at that moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "files.hpp"
#include "platform/os/temp_dir.hpp"

namespace {

// Runs instead of the removal when set, with the path the caller asked to unlink.
std::function<int(const char*)> unlink_stand_in;

}  // namespace

extern "C" int unlink(const char* path) noexcept {
  if (unlink_stand_in) return unlink_stand_in(path);
  return ::unlinkat(AT_FDCWD, path, 0);
}

namespace velundar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct StandIn {
  explicit StandIn(std::function<int(const char*)> f) { unlink_stand_in = std::move(f); }
  ~StandIn() { unlink_stand_in = nullptr; }
};

TEST(WritePrivateFile, NeverWritesIntoANameTakenAfterTheUnlinkOrOneItCouldNotRemove) {
  TempDir dir;
  const fs::path file = dir.path / "tembris-fis-1.png";
  const fs::path victim = dir.path / "kurban.txt";
  const fs::path absent = dir.path / "olusmamali.txt";
  struct Case {
    const char* what;
    bool removes;                 // the real unlink runs before the name is planted
    std::function<void()> plant;  // what stands at the name when the create comes
    std::function<void()> check;  // nothing of the receipt went anywhere else
  } cases[] = {
      {"a link to a file, planted after the unlink", true,
       [&] { fs::create_symlink(victim, file); }, [&] { EXPECT_EQ(read_file(victim), "dokunma"); }},
      {"a dangling link, planted after the unlink", true, [&] { fs::create_symlink(absent, file); },
       [&] { EXPECT_FALSE(fs::exists(absent)); }},
      {"someone's file, planted after the unlink", true, [&] { write_file(file, "baskasinin"); },
       [&] { EXPECT_EQ(read_file(file), "baskasinin"); }},
      {"someone's file the unlink cannot remove", false, [&] { write_file(file, "baskasinin"); },
       [&] { EXPECT_EQ(read_file(file), "baskasinin"); }},
      {"a link the unlink cannot remove", false, [&] { fs::create_symlink(victim, file); },
       [&] { EXPECT_EQ(read_file(victim), "dokunma"); }},
  };
  for (const auto& c : cases) {
    write_file(victim, "dokunma");
    if (!c.removes) c.plant();
    std::expected<void, std::string> r;
    {
      StandIn stand_in([&](const char* path) {
        if (fs::path(path) != file) return ::unlinkat(AT_FDCWD, path, 0);
        if (!c.removes) {
          errno = EPERM;
          return -1;
        }
        const int rc = ::unlinkat(AT_FDCWD, path, 0);
        c.plant();
        return rc;
      });
      r = platform::os::system_temp_folder().write_private_file(file, "\x89PNG fis");
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), std::strerror(EEXIST)) << c.what;
    c.check();
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(absent, ec);
  }

  // With nothing in the way the file is made, owner-only.
  ASSERT_TRUE(platform::os::system_temp_folder().write_private_file(file, "\x89PNG fis"));
  EXPECT_EQ(read_file(file), "\x89PNG fis");
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace velundar
