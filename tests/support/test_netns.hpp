#pragma once
// A network namespace made by the test: a veth pair with both ends inside, the scanner's
// address on one end and the listening hosts' on the other. Nothing here touches the machine's
// own interfaces; when the namespace cannot be made, `error` says why and the caller skips.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os/process.hpp"

namespace velundar::testing {

class TestNetns {
 public:
  TestNetns(const std::string& local_cidr, const std::vector<std::string>& host_cidrs)
      : name_("velundar-scan-" + std::to_string(::getpid())) {
    // A namespace of this name can only be left over from a crashed run of ours: the name holds
    // our process id.
    platform::os::run_process("ip", {"netns", "del", name_});
    if (!ip({"netns", "add", name_})) return;
    created_ = true;
    if (!ip({"-n", name_, "link", "add", "tarayici", "type", "veth", "peer", "name", "cihazlar"}) ||
        !ip({"-n", name_, "addr", "add", local_cidr, "dev", "tarayici"}))
      return;
    for (const auto& cidr : host_cidrs)
      if (!ip({"-n", name_, "addr", "add", cidr, "dev", "cihazlar"})) return;
    for (const char* dev : {"lo", "tarayici", "cihazlar"})
      if (!ip({"-n", name_, "link", "set", dev, "up"})) return;
    ready_ = true;
  }

  ~TestNetns() {
    leave();
    if (created_) ip({"netns", "del", name_});
  }

  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }

  // Moves the calling thread into the namespace; threads it starts from then on are inside
  // too. False, with `error`, unless the thread is then verifiably inside it.
  bool enter() {
    if (!ready_) return false;
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    const bool moved = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    struct stat now {
    }, want{}, before{};
    const bool inside = moved && ::stat("/proc/thread-self/ns/net", &now) == 0 &&
                        ::fstat(target, &want) == 0 && ::fstat(original_, &before) == 0 &&
                        now.st_ino == want.st_ino && now.st_ino != before.st_ino;
    if (target >= 0) ::close(target);
    if (!inside) {
      error_ = "could not enter the test's network namespace";
      leave();
    }
    return inside;
  }

  void leave() {
    if (original_ < 0) return;
    ::setns(original_, CLONE_NEWNET);
    ::close(original_);
    original_ = -1;
  }

 private:
  bool ip(const std::vector<std::string>& args) {
    auto run = platform::os::run_process("ip", args);
    if (run && run->exit_code == 0) return true;
    error_ = "ip";
    for (const auto& a : args) error_ += " " + a;
    error_ += ": " + (run ? run->err : run.error());
    return false;
  }

  std::string name_;
  std::string error_;
  bool created_ = false;
  bool ready_ = false;
  int original_ = -1;
};

}  // namespace velundar::testing
