/*
 * Runs a child program with posix_spawnp and collects its output. Two close-on-exec pipes take its
 * standard output and error, and standard input is opened on /dev/null. The parent drops its write
 * ends right after spawning, so reading ends when the child finishes. read_both drains both pipes
 * with poll; then waitpid reaps the child, and its status becomes an exit code plus, for a signal,
 * a signal name. Pipe and FileActions release their resources on every return path.
 */
#include "platform/os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "error_text.hpp"

// The caller's environment, passed unchanged to the child.
extern char** environ;

namespace platform::os {
namespace {

class Pipe {
 public:
  Pipe() {
    // On failure the errno is kept for the caller to check; both descriptors stay -1, which
    // close_fd skips.
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) error_ = errno;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int error() const { return error_; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::array<int, 2> fds_{-1, -1};
  int error_ = 0;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Both pipes are drained together: a child that fills one while we wait on the other would
// otherwise block for ever.
void read_both(Pipe& out, Pipe& err, ProcessOutput& result) {
  std::array<pollfd, 2> fds{pollfd{out.read_end(), POLLIN, 0}, pollfd{err.read_end(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  std::array<char, 65536> buf;
  // Counts pipes not yet at end of file or error; the loop ends when both are done.
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Any poll error other than an interruption stops reading, keeping whatever output has
      // already arrived.
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        sinks[i]->append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
      }
    }
  }
  out.close_read();
  err.close_read();
}

}  // namespace

std::expected<ProcessOutput, std::string> run_process(const std::string& program,
                                                      const std::vector<std::string>& args) {
  // An argument vector cannot carry a NUL; cutting the value short would run something else.
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return std::unexpected(errno_text(EINVAL));
  // An empty or NUL-holding program name is reported as a missing file.
  if (program.empty() || program.find('\0') != std::string::npos)
    return std::unexpected(errno_text(ENOENT));

  Pipe out, err;
  if (out.error() != 0) return std::unexpected(errno_text(out.error()));
  if (err.error() != 0) return std::unexpected(errno_text(err.error()));

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  // dup2 onto descriptors 1 and 2 gives copies without close-on-exec, while the original pipe ends
  // close at exec.
  posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), 2);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // glibc's posix_spawnp reports a failed exec (program not found, not executable) here.
  const int rc =
      ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  // Done before checking rc: while the parent holds a write end, read_both never sees end of file.
  out.close_write();
  err.close_write();
  if (rc != 0) return std::unexpected(errno_text(rc));

  ProcessOutput result;
  read_both(out, err, result);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else {
    // As a shell reports it, so a caller that looks only at the code never sees success.
    const int sig = WTERMSIG(status);
    // For example, SIGKILL (9) gives 137.
    result.exit_code = 128 + sig;
    // sigabbrev_np gives the name without its SIG prefix, or null for an unknown number, which
    // falls back to text holding the number.
    const char* abbrev = ::sigabbrev_np(sig);
    result.signal = abbrev ? std::string("SIG") + abbrev : "sinyal " + std::to_string(sig);
  }
  return result;
}

}  // namespace platform::os
