// Stands in for the client's installer: records how it was started and whether the client was
// still there, waits (bounded) for the client to end, then exits. The record goes to the file
// named by VELUNDAR_STANDIN_OUT; the client's pid comes in VELUNDAR_STANDIN_CLIENT_PID.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("VELUNDAR_STANDIN_OUT");
  if (!out) return 2;
  const char* client_env = std::getenv("VELUNDAR_STANDIN_CLIENT_PID");
  const pid_t client = client_env ? static_cast<pid_t>(std::atol(client_env)) : 0;
  const bool running_at_start = alive(client);

  std::string record;
  record += "argc=" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
  record += std::string("client_running_at_start=") + (running_at_start ? "yes" : "no") + "\n";
  record += std::string("session_leader=") + (::getsid(0) == ::getpid() ? "yes" : "no") + "\n";
  for (int fd = 0; fd < 3; ++fd) {
    std::error_code ec;
    record += "fd" + std::to_string(fd) + "=" +
              fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string() + "\n";
  }
  int others = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(e.path().filename().c_str());
    std::error_code ec;
    // The directory listing's own descriptor points at /proc/<pid>/fd.
    if (fd > 2 && fs::read_symlink(e.path(), ec).string().find("/fd") == std::string::npos)
      ++others;
  }
  record += "inherited_fds=" + std::to_string(others) + "\n";
  struct stat st {};
  ::stat("/proc/self/exe", &st);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 0777));
  record += std::string("mode=") + mode + "\n";

  for (int i = 0; i < 200 && alive(client); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  record += std::string("client_ended=") + (alive(client) ? "no" : "yes") + "\n";

  const std::string tmp = std::string(out) + ".tmp";
  std::ofstream(tmp) << record;
  fs::rename(tmp, out);
  return 0;
}
