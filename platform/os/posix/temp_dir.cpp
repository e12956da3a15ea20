#include "platform/os/temp_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform::os {
namespace {

std::string system_text(int err) { return std::system_category().message(err); }

}  // namespace

std::filesystem::path temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  // The scripts that name files in it want a full path.
  std::error_code ec;
  auto full = std::filesystem::absolute(dir, ec);
  return ec ? std::filesystem::path(dir) : full;
}

std::expected<void, std::string> write_private_file(const std::filesystem::path& path,
                                                    std::string_view bytes) {
  // Unlink, then create exclusively: an exclusive create never follows a link, and whoever
  // races us to the name makes the write fail instead of receiving the bytes.
  // A name we cannot unlink (another user's file) then fails the create as taken.
  (void)::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(system_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(system_text(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace platform::os
