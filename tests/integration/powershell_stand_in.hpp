/*
 * PowerShellStandIn owns two scratch folders and a ScopedEnv. Construction puts the fixtures
 * folder before the rest of PATH, points the recorder at record.jsonl and clears every playback
 * variable. The setters write their bytes into files and export those files' paths, and runs()
 * parses the record back, one JSON object per line. env_ is declared last, so the environment is
 * restored before either folder is removed.
 */
#pragma once
// Puts tests/fixtures/powershell.exe first on PATH, chooses what it plays back and reads what it
// recorded. Restores the environment it changed when it goes.
#include <stdlib.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velundar::testing {

namespace fs = std::filesystem;

// Restores, on destruction, every variable it ever set or unset to the value it had before the
// first change; a variable that was absent is unset again.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    // Only the first change is remembered, so set, set, unset still restores the value from before
    // all three.
    if (saved_.contains(name)) return;
    const char* v = ::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& stem = "velundar-ps-test") {
    // mkdtemp fills in the six X characters of tmpl in place, which is why tmpl.data() is passed
    // and then kept as the path; on failure the constructor throws.
    std::string tmpl = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~ScratchDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A missing file reads as the empty string, so runs() before any run gives an empty vector.
inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, before any child can
  // read the file.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Standard base64 with '=' padding; for example "Ma" is 0x4D 0x61, so v is 0x4D6100, whose six-bit
// groups 19, 22 and 4 give "TWE", and the missing third byte gives "=", making "TWE=".
inline std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The unsigned char cast keeps bytes of 0x80 and above from sign-extending into the high bits
    // of v.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

class PowerShellStandIn {
 public:
  PowerShellStandIn() {
    const char* path = ::getenv("PATH");
    env_.set("PATH", fixtures().string() + ":" + (path ? path : "/usr/bin:/bin"));
    env_.set("VELUNDAR_PS_RECORD", record_file().string());
    for (const char* v : {"VELUNDAR_PS_STDOUT", "VELUNDAR_PS_STDERR", "VELUNDAR_PS_EXIT",
                          "VELUNDAR_PS_SLEEP", "VELUNDAR_PS_WATCH"})
      env_.unset(v);
  }

  // VELUNDAR_SOURCE_DIR must be defined when this header is compiled.
  static fs::path fixtures() { return fs::path(VELUNDAR_SOURCE_DIR) / "tests" / "fixtures"; }

  void standard_output(const std::string& bytes) { play("VELUNDAR_PS_STDOUT", "stdout", bytes); }
  void standard_error(const std::string& bytes) { play("VELUNDAR_PS_STDERR", "stderr", bytes); }
  void exit_code(int code) { env_.set("VELUNDAR_PS_EXIT", std::to_string(code)); }
  void sleep_seconds(double s) { env_.set("VELUNDAR_PS_SLEEP", std::to_string(s)); }
  // The stand-in reports whether this file exists while it runs, and what it holds.
  void watch(const fs::path& file) { env_.set("VELUNDAR_PS_WATCH", file.string()); }
  // PATH without the stand-in: no powershell.exe can be found.
  void hide() { env_.set("PATH", empty_.path().string()); }
  ScopedEnv& env() { return env_; }

  // One object per run, in order.
  std::vector<boost::json::object> runs() const {
    std::vector<boost::json::object> out;
    std::istringstream lines(read_bytes(record_file()));
    // Each record line is parsed on its own; a line that is not a JSON object makes parse or
    // as_object throw.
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
  fs::path record_file() const { return dir_.path() / "record.jsonl"; }
  void play(const char* var, const char* name, const std::string& bytes) {
    write_bytes(dir_.path() / name, bytes);
    env_.set(var, (dir_.path() / name).string());
  }

  ScratchDir dir_;
  // A folder that stays empty; hide() makes it the whole PATH.
  ScratchDir empty_;
  ScopedEnv env_;
};

}  // namespace velundar::testing
