// Linux: the package is an installer program, started in a session of its own.
#include "platform/updater/installer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace platform::updater {
namespace {

std::string system_text(int err) { return std::system_category().message(err); }

class PosixInstaller final : public Installer {
 public:
  std::expected<void, std::string> start(const std::filesystem::path& package,
                                         std::string_view) override {
    // The install mode is a Windows setting; the Linux installer always runs unattended.
    char exe[PATH_MAX];
    // readlink does not write a terminating zero, so one byte is kept free for it; the client's
    // own path is passed to the installer so it can start the client again afterwards.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::unexpected("istemcinin yolu okunamadı: " + system_text(errno));
    exe[n] = '\0';
    // Mode 0700 lets only the owner run the package; the downloaded file is written without an
    // execute bit, so posix_spawn would fail without this.
    if (::chmod(package.c_str(), 0700) != 0)
      return std::unexpected("paket çalıştırılabilir yapılamadı: " + system_text(errno));

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t files;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&files);
    // An empty signal mask and default handling for every signal keep the child from inheriting
    // signals the client blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A session of its own: it outlives the client and gets no signal meant for the client's.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The installer gets /dev/null as standard input, output and error rather than the client's
    // terminal or log.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // Nothing of the client (display connection, sockets, log) is handed on.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);

    std::string program = package.string();
    std::string passive = "--passive";
    // argv holds the package path as the program name, "--passive" and the client's path, ending
    // with the null pointer that posix_spawn requires.
    std::vector<char*> argv = {program.data(), passive.data(), exe, nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, which is why err is the value
    // turned into text below; the client's environment is passed on unchanged.
    const int err = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return std::unexpected(system_text(err));
    return {};
  }
};

}  // namespace

std::shared_ptr<Installer> system_installer() { return std::make_shared<PosixInstaller>(); }

std::expected<std::filesystem::path, std::string> make_private_dir(
    const std::filesystem::path& parent, std::string_view prefix) {
  // mkdtemp replaces the six trailing X characters in place, e.g. parent "/tmp" and prefix "p-"
  // give "/tmp/p-XXXXXX", which becomes a name such as "/tmp/p-a1B2c3".
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp creates it 0700 under a name nobody could have taken before.
  if (::mkdtemp(tmpl.data()) == nullptr)
    return std::unexpected("geçici klasör oluşturulamadı: " + system_text(errno));
  return std::filesystem::path(tmpl);
}

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(system_text(e));
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a zero length, so an empty file gets no mapping: data_ stays null, bytes() is an
  // empty view and the destructor unmaps nothing.
  if (size == 0) {
    ::close(fd);
    return MappedFile(nullptr, 0);
  }
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close, which may overwrite it; the mapping itself stays valid after the
  // descriptor is closed.
  const int e = errno;
  ::close(fd);
  if (p == MAP_FAILED) return std::unexpected(system_text(e));
  return MappedFile(static_cast<const char*>(p), size);
}

// The moved-from object is left null and empty, so only one destructor unmaps the region.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace platform::updater
