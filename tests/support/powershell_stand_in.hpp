#pragma once
// Puts tests/fixtures/powershell.exe first on PATH, chooses what it plays back and reads what it
// recorded. Restores the environment it changed when it goes.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files.hpp"
#include "scoped_env.hpp"

namespace velundar::testing {

namespace fs = std::filesystem;

class PowerShellStandIn {
 public:
  PowerShellStandIn() {
    const char* path = std::getenv("PATH");
    set("PATH", fixtures().string() + ":" + (path ? path : "/usr/bin:/bin"));
    set("VELUNDAR_PS_RECORD", (dir_.path / "record.jsonl").string());
    for (const char* v :
         {"VELUNDAR_PS_STDOUT", "VELUNDAR_PS_STDERR", "VELUNDAR_PS_EXIT", "VELUNDAR_PS_SLEEP",
          "VELUNDAR_PS_WATCH", "VELUNDAR_PS_SIGNAL", "VELUNDAR_PS_DOCUMENT", "VELUNDAR_PS_BUSY"})
      env_.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
  }
  ~PowerShellStandIn() {
    while (!env_.empty()) env_.pop_back();  // last change undone first
  }

  static fs::path fixtures() { return fs::path(VELUNDAR_SOURCE_DIR) / "tests" / "fixtures"; }

  void standard_output(const std::string& bytes) { play("VELUNDAR_PS_STDOUT", "stdout", bytes); }
  void standard_error(const std::string& bytes) { play("VELUNDAR_PS_STDERR", "stderr", bytes); }
  void exit_code(int code) { set("VELUNDAR_PS_EXIT", std::to_string(code)); }
  void sleep_seconds(double s) { set("VELUNDAR_PS_SLEEP", std::to_string(s)); }
  // Ends itself with this signal after writing its output, instead of exiting.
  void killed_by(int signal) { set("VELUNDAR_PS_SIGNAL", std::to_string(signal)); }
  // The stand-in reports whether this file exists while it runs, and what it holds.
  void watch(const fs::path& file) { set("VELUNDAR_PS_WATCH", file.string()); }
  // What a script run writes to its "-Cikti" path; "{{Baglanti}}" stands for its "-Baglanti".
  void document(const std::string& bytes) { play("VELUNDAR_PS_DOCUMENT", "document", bytes); }
  // Each run's record then tells whether another run was still going when it started.
  void detect_overlap() { set("VELUNDAR_PS_BUSY", (dir_.path / "busy").string()); }
  // PATH without the stand-in: no powershell.exe can be found.
  void hide() { set("PATH", empty_.path.string()); }
  // Any other variable, restored with the rest; the name must outlive this object.
  void set(const char* name, const std::string& value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value));
  }

  // One object per run, in order.
  std::vector<boost::json::object> runs() const {
    std::vector<boost::json::object> out;
    std::istringstream lines(read_file(dir_.path / "record.jsonl").value_or(""));
    for (std::string line; std::getline(lines, line);)
      out.push_back(boost::json::parse(line).as_object());
    return out;
  }

  static std::vector<std::string> args(const boost::json::object& run) {
    std::vector<std::string> out;
    for (const auto& a : run.at("args").as_array()) out.emplace_back(a.as_string());
    return out;
  }

 private:
  void play(const char* var, const char* name, const std::string& bytes) {
    write_file(dir_.path / name, bytes);
    set(var, (dir_.path / name).string());
  }

  TempDir dir_;
  TempDir empty_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace velundar::testing
