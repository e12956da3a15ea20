#pragma once
// The update tests' real components: throwaway minisign keys made by the minisign tool, a
// throwaway CA made by openssl, and the test's update server on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.hpp"

// Declared for posix_spawnp below, so the server starts with this process's environment.
extern char** environ;

namespace velundar::testing {

namespace fs = std::filesystem;

// Binary mode, so key files and signatures come back byte for byte.
inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// No newline translation; the temporary ofstream is closed, and so flushed, at the end of the
// statement.
inline void spit(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a tool to its end; throws when it cannot start or fails.
inline std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
  auto r = platform::os::run_process(program, args);
  if (!r) throw std::runtime_error(program + ": " + r.error());
  // Standard error comes before standard output in the message, so the tool's complaint shows
  // first.
  if (r->exit_code != 0) throw std::runtime_error(program + " failed: " + r->err + r->out);
  return r->out;
}

// Standard base64 with padding: each group of three bytes becomes four characters, and a short
// last group is filled with zero bits. For example 'M','a' gives v = 0x4D6100, hence indices 19,
// 22, 4: "TWE=".
inline std::string base64_encode(std::string_view bytes) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const unsigned v = (b0 << 16) | (b1 << 8) | b2;
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    // Whether '=' is written depends on how many real bytes the group had, not on the zero fill.
    out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? a[v & 63] : '=';
  }
  return out;
}

// A throwaway key pair, unprotected, in `dir`.
struct SigningKey {
  fs::path pub, sec;
  std::string pub_text;    // the public-key file
  std::string pub_base64;  // as the configuration's "pubkey" holds it

  // -W leaves the secret key without a password, so signing needs no prompt; -f lets minisign
  // overwrite keys already in dir.
  static SigningKey make(const fs::path& dir) {
    fs::create_directories(dir);
    SigningKey k{dir / "anahtar.pub", dir / "anahtar.key", {}, {}};
    run_tool("minisign", {"-G", "-W", "-f", "-p", k.pub.string(), "-s", k.sec.string()});
    k.pub_text = slurp(k.pub);
    // The whole file text is encoded, comment line and all, not just the key line.
    k.pub_base64 = base64_encode(k.pub_text);
    return k;
  }

  // The ".minisig" text for the file.
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& comment = "VELUNDAR test sürümü") const {
    // minisign writes the signature to the path given with -x; it is read back from there.
    const fs::path sig = file.string() + ".minisig";
    std::vector<std::string> args = {"-S", "-s",         sec.string(), "-m",   file.string(),
                                     "-x", sig.string(), "-t",         comment};
    // -l goes right after -S and asks minisign for the legacy signature format.
    if (legacy) args.insert(args.begin() + 1, "-l");
    run_tool("minisign", args);
    return slurp(sig);
  }
};

// A CA and a server certificate for 127.0.0.1 and localhost signed by it.
struct TestCa {
  fs::path ca, cert, key;

  // Three openssl runs: a self-signed CA whose constraints allow it to sign certificates, a key
  // and request for the server, then that request signed by the CA with the subject-alternative
  // names from ext.cnf, which hostname checks go by.
  static TestCa make(const fs::path& dir) {
    fs::create_directories(dir);
    TestCa t{dir / "ca.pem", dir / "srv.pem", dir / "srv.key"};
    const auto ca_key = (dir / "ca.key").string(), csr = (dir / "srv.csr").string(),
               ext = (dir / "ext.cnf").string();
    spit(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    run_tool("openssl",
             {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out",
              t.ca.string(), "-days", "2", "-subj", "/CN=VELUNDAR test CA", "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
    run_tool("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", t.key.string(), "-out",
                         csr, "-subj", "/CN=127.0.0.1"});
    run_tool("openssl",
             {"x509", "-req", "-in", csr, "-CA", t.ca.string(), "-CAkey", ca_key, "-CAcreateserial",
              "-out", t.cert.string(), "-days", "2", "-extfile", ext});
    return t;
  }
};

// tests/support/update_server.py on 127.0.0.1, serving `root`; stopped with the object.
class UpdateServer {
 public:
  // The port and log files sit beside root, not inside it, so they are not among root's files; the
  // stamp of pid and counter keeps servers of one process, or of parallel test processes, from
  // sharing them.
  explicit UpdateServer(fs::path root, const TestCa* tls = nullptr,
                        std::string address = "127.0.0.1")
      : root_(std::move(root)), address_(std::move(address)), tls_(tls != nullptr) {
    fs::create_directories(root_);
    // Pre-increment, so the first server of a process gets 1.
    const auto stamp = std::to_string(::getpid()) + "-" + std::to_string(++counter());
    port_file_ = root_.parent_path() / ("sunucu-" + stamp + ".port");
    log_ = root_.parent_path() / ("sunucu-" + stamp + ".log");
    std::vector<std::string> args = {
        "python3",     VELUNDAR_SOURCE_DIR "/tests/support/update_server.py",
        "--root",      root_.string(),
        "--port-file", port_file_.string(),
        "--log",       log_.string(),
        "--address",   address_};
    if (tls) {
      args.insert(args.end(), {"--cert", tls->cert.string(), "--key", tls->key.string()});
    }
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive the spawn; posix_spawnp looks
    // python3 up on PATH.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("python3 could not start");
    // Up to 400 polls 25 ms apart, about 10 s, for the server to write its port.
    for (int i = 0; i < 400 && !fs::exists(port_file_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!fs::exists(port_file_)) throw std::runtime_error("update server did not start");
    port_ = std::stoi(slurp(port_file_));
  }
  // SIGTERM, then waitpid reaps the child, so no server process outlives the object.
  ~UpdateServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Not copyable: two copies would both signal and wait for the one child.
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  const fs::path& root() const { return root_; }
  std::string base() const {
    return std::string(tls_ ? "https://" : "http://") + address_ + ":" + std::to_string(port_);
  }
  std::string url(std::string_view path) const { return base() + std::string(path); }
  // The paths asked for so far, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    // Reads the whole log on each call, one path per line.
    std::istringstream in(slurp(log_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  // A function-local static in an inline member, so every file that includes this header shares
  // the one count.
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path root_, port_file_, log_;
  std::string address_;
  bool tls_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// A version manifest offering `version` for the platforms given (key to url and signature).
inline std::string manifest_json(
    const std::string& version,
    const std::map<std::string, std::pair<std::string, std::string>>& platforms) {
  std::string p;
  for (const auto& [key, entry] : platforms) {
    if (!p.empty()) p += ",";
    // Keys, URLs and signatures go in as they are, without JSON escaping, so callers pass text
    // that needs none; std::map gives the platform entries in sorted key order.
    p += "\"" + key + "\":{\"url\":\"" + entry.first + "\",\"signature\":\"" + entry.second + "\"}";
  }
  return "{\"version\":\"" + version +
         "\",\"notes\":\"Yeni sürüm\",\"pub_date\":\"2026-12-01T10:00:00Z\",\"platforms\":{" + p +
         "}}";
}

// Waits (bounded) until the file exists; its content, or nothing.
inline std::optional<std::string> wait_for_file(
    const fs::path& p, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(p)) return slurp(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The stand-in installer's record as key to values, in order.
inline std::multimap<std::string, std::string> parse_record(const std::string& text) {
  std::multimap<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Split at the first '=', so a value may itself hold '='; lines without one are dropped.
    const auto eq = line.find('=');
    // The multimap keeps repeated keys such as arg, with equal keys in the order they were
    // inserted.
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

// The arguments the stand-in installer was started with, in order.
inline std::vector<std::string> record_args(const std::multimap<std::string, std::string>& rec) {
  std::vector<std::string> args;
  // equal_range yields the arg entries in the order the installer wrote them, which is its argv
  // order.
  for (auto [it, end] = rec.equal_range("arg"); it != end; ++it) args.push_back(it->second);
  return args;
}

// The installer's arguments as the client gives them from this process: "--passive" and the
// running executable's resolved path.
inline std::vector<std::string> expected_installer_args() {
  // /proc/self/exe resolves to the running test binary, so this is Linux only.
  return {"--passive", fs::read_symlink("/proc/self/exe").string()};
}

}  // namespace velundar::testing
