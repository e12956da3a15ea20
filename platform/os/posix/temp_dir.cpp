#include "platform/os/temp_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "error_text.hpp"

namespace platform::os {
namespace {

class PosixTempFolder final : public TempFolder {
 public:
  std::filesystem::path path() override {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') return "/tmp";
    // The scripts that name files in it want a full path.
    std::error_code ec;
    auto full = std::filesystem::absolute(dir, ec);
    return ec ? std::filesystem::path(dir) : full;
  }

  std::expected<void, std::string> write_private_file(const std::filesystem::path& file,
                                                      std::string_view bytes) override {
    // Unlink, then create exclusively: an exclusive create never follows a link, and whoever
    // races us to the name makes the write fail instead of receiving the bytes.
    // A name we cannot unlink (another user's file) then fails the create as taken.
    (void)::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_text(errno));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        return std::unexpected(errno_text(e));
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(errno_text(errno));
    return {};
  }

  void remove(const std::filesystem::path& file) override { (void)::unlink(file.c_str()); }
};

}  // namespace

TempFolder& system_temp_folder() {
  static PosixTempFolder folder;
  return folder;
}

}  // namespace platform::os
