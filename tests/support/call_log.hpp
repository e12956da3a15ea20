#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace velundar::testing {

// What the fakes were asked to do, in order; fakes that share one log show the order of calls
// across interfaces. Safe to write from several threads.
class CallLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

}  // namespace velundar::testing
