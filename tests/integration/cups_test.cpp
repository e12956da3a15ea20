// print_windows_raw against a real cupsd of the test's own: private directory, a Unix socket
// in it, one queue writing to a file.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "encode_base64.hpp"
#include "files.hpp"
#include "loopback_listener.hpp"
#include "scoped_env.hpp"
#include "test_client.hpp"

// Passed to posix_spawnp so cupsd starts with the test process's current environment.
extern char** environ;

namespace velundar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::write_file;

// A missing or unreadable file reads as "", so the output checks compare with "" when nothing was
// printed.
std::string read_file(const fs::path& p) { return testing::read_file(p).value_or(""); }

// gziptoany copies anything that is not gzip unchanged; a queue without any filter would never
// open its file device.
constexpr const char* ppd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VELTEST.PPD"
*Manufacturer: "Test"
*Product: "(Receipt)"
*ModelName: "Receipt file"
*ShortNickName: "Receipt file"
*NickName: "Receipt file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)ppd";

// Builds a complete CUPS server root in a temporary folder and starts cupsd on it in the
// foreground, with libcups and CUPS_SERVER pointed at its Unix socket; ready() must be true before
// the tests use it.
class CupsDaemon {
 public:
  // `extra` goes into cupsd.conf as it stands.
  explicit CupsDaemon(const std::string& extra = "") : dir_(temp_.path) {
    fs::permissions(dir_, fs::perms(0755));  // the filters run as lp
    for (const char* d : {"spool", "cache", "state", "log", "ppd", "out"})
      fs::create_directory(dir_ / d);
    fs::create_directory(dir_ / "tmp");
    // The sticky, world-writable mode lets the filters, running as lp, make their own files in
    // TempDir.
    fs::permissions(dir_ / "tmp", fs::perms(01777));
    socket_ = (dir_ / "cups.sock").string();
    const std::string d = dir_.string();
    // cupsd listens only on the Unix socket; the Location and default policy blocks allow
    // everything without authentication, so the test client can submit and cancel jobs; `extra`
    // goes in before those blocks.
    write_file(dir_ / "cupsd.conf",
               "Listen " + socket_ +
                   "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                   "DefaultAuthType None\n" +
                   extra +
                   "\n"
                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                   "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                   "    Allow all\n  </Limit>\n</Policy>\n");
    write_file(dir_ / "cups-files.conf",
               "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nTempDir " + d +
                   "/tmp\nStateDir " + d + "/state\nCacheDir " + d + "/cache\nErrorLog " + d +
                   "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                   "/log/page_log\nPrintcap " + d +
                   "/printcap\nFileDevice Yes\n"
                   "User lp\nGroup lp\nSystemGroup root\n");
    // One idle, accepting queue whose device is output(); its name matches the PPD written next,
    // which the scheduler finds under ppd/.
    write_file(dir_ / "printers.conf", std::string("<Printer ") + printer +
                                           ">\nState Idle\nAccepting Yes\nDeviceURI file://" +
                                           output().string() + "\n</Printer>\n");
    write_file(dir_ / "ppd" / (std::string(printer) + ".ppd"), ppd);

    const std::string conf = (dir_ / "cupsd.conf").string();
    const std::string files = (dir_ / "cups-files.conf").string();
    // -f keeps cupsd in the foreground, so pid_ is the daemon itself and the destructor's SIGTERM
    // and waitpid reach it.
    const char* argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    // On a spawn failure pid_ stays 0, which makes ready() false and the destructor skip the kill.
    if (::posix_spawnp(&pid_, "cupsd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = 0;
    // CUPS_SERVER stays set for the daemon's lifetime and is restored when server_ is destroyed.
    server_.emplace("CUPS_SERVER", socket_);
    cupsSetServer(socket_.c_str());  // libcups keeps the first server it saw
  }

  // The daemon is stopped and reaped in the body, before the members go, so cupsd is no longer
  // writing when temp_ removes the folder.
  ~CupsDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // True once the daemon answers on its socket.
  bool ready() const {
    if (pid_ <= 0) return false;
    // Up to 200 attempts, each a connect of up to 1000 ms followed by a 50 ms pause.
    for (int i = 0; i < 200; ++i) {
      // The host is the socket path and the port 0; the connection succeeds once cupsd has bound
      // the socket.
      http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC,
                                  HTTP_ENCRYPTION_IF_REQUESTED, 1, 1000, nullptr);
      if (http) {
        httpClose(http);
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  struct Job {
    std::string title, format;
    ipp_jstate_t state;
  };
  std::vector<Job> jobs() const {
    cups_job_t* list = nullptr;
    // All queues, not only this user's jobs, and finished ones too; a count of zero or less leaves
    // the vector empty.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> out;
    // The strings are copied into the Job because the list is freed on the next line.
    for (int i = 0; i < n; ++i) out.push_back({list[i].title, list[i].format, list[i].state});
    cupsFreeJobs(n, list);
    return out;
  }

  // Waits for every job to leave the queue's active states.
  std::vector<Job> finished_jobs() const {
    for (int i = 0; i < 200; ++i) {
      auto js = jobs();
      bool active = false;
      // States below stopped are pending, held and processing; stopped, canceled, aborted and
      // completed all count as finished.
      for (const auto& j : js) active |= j.state < IPP_JSTATE_STOPPED;
      if (!active) return js;
      std::this_thread::sleep_for(50ms);
    }
    // After about 10 s the jobs are returned in whatever state they are in, so the test's
    // assertions show the stuck state instead of hanging.
    return jobs();
  }

  // The same path printers.conf gives the queue as its device.
  fs::path output() const { return dir_ / "out" / "receipt.prn"; }
  std::string error_log() const { return read_file(dir_ / "log" / "error_log"); }

  // Used both as the queue name and as the PPD file name.
  static constexpr const char* printer = "Kasa_Yazicisi";

 private:
  // Declared before dir_, so the folder exists when dir_ is initialised from temp_.path.
  testing::TempDir temp_;
  fs::path dir_;
  std::optional<testing::ScopedEnv> server_;
  std::string socket_;
  pid_t pid_ = 0;
};

// Sends print_windows_raw through the test client with the bytes base64-encoded.
platform::shell::Result print(const std::string& printer, std::string_view data) {
  return testing::TestClient().answer(
      "print_windows_raw", {{"printer", printer}, {"dataB64", testing::to_base64(data)}});
}

TEST(PrintWindowsRawCups, OneRawJobHoldingExactlyTheBytes) {
  CupsDaemon cups;
  ASSERT_TRUE(cups.ready()) << "cupsd did not start";
  // 300 KiB of pattern bytes.
  std::string data = testing::pattern_bytes(300 * 1024);
  data[0] = '\x1b';  // never the gzip magic, which the test queue's copy filter would unpack
  const auto r = print(CupsDaemon::printer, data);
  ASSERT_TRUE(r) << r.error();
  // Success answers JSON null.
  EXPECT_TRUE(r->is_null());

  const auto jobs = cups.finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "VELUNDAR");
  EXPECT_EQ(jobs[0].format, CUPS_FORMAT_RAW);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << cups.error_log();
  const std::string printed = read_file(cups.output());
  EXPECT_EQ(printed.size(), data.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print both 300 KiB strings.
  EXPECT_TRUE(printed == data);
}

// CUPS would hold a job with an empty document forever; the backend withdraws it.
TEST(PrintWindowsRawCups, EmptyDataAnswersNullAndLeavesNothingWaiting) {
  CupsDaemon cups;
  ASSERT_TRUE(cups.ready()) << "cupsd did not start";
  // The empty document is expected to leave exactly one job, canceled, and nothing in the output
  // file.
  const auto r = print(CupsDaemon::printer, "");
  ASSERT_TRUE(r) << r.error();
  const auto jobs = cups.finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "VELUNDAR");
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
  EXPECT_EQ(read_file(cups.output()), "");
}

// The scheduler's verdict on a document only comes when the document is finished; a refused one
// must not pass for printed, nor stay held in the queue.
TEST(PrintWindowsRawCups, DocumentTheSchedulerRefusesIsAWriteFailure) {
  // MaxRequestSize 64k: both documents below (80 KiB and 200 KiB) are over the limit.
  CupsDaemon cups("MaxRequestSize 64k");
  ASSERT_TRUE(cups.ready()) << "cupsd did not start";
  for (const std::size_t size : {80 * 1024, 200 * 1024}) {
    std::string data = testing::pattern_bytes(size);
    data[0] = '\x1b';
    const auto r = print(CupsDaemon::printer, data);
    ASSERT_FALSE(r) << size;
    EXPECT_EQ(r.error(), "yazıcıya yazılamadı") << size;
  }
  const auto jobs = cups.finished_jobs();
  // Both refused jobs stay in the job history, and each must be canceled.
  ASSERT_EQ(jobs.size(), 2u);
  for (const auto& j : jobs) EXPECT_EQ(j.state, IPP_JSTATE_CANCELED) << cups.error_log();
  EXPECT_EQ(read_file(cups.output()), "");

  // Under the limit the same queue still prints.
  const std::string small = "\x1b@fis\n";
  const auto r = print(CupsDaemon::printer, small);
  ASSERT_TRUE(r) << r.error();
  // The third job is added to the two canceled ones, and the output file holds only these six
  // bytes.
  EXPECT_EQ(cups.finished_jobs().size(), 3u);
  EXPECT_EQ(read_file(cups.output()), small);
}

TEST(PrintWindowsRawCups, UnknownPrinterMakesNoJob) {
  CupsDaemon cups;
  ASSERT_TRUE(cups.ready()) << "cupsd did not start";
  // A name with spaces, the empty name and a name with a slash; each is expected to fail with the
  // open-failure text ending in that name.
  for (const std::string name : {"Yok Boyle Yazici", "", "yazici/ornek"}) {
    const auto r = print(name, "x");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Windows yazıcısı açılamadı: " + name);
  }
  EXPECT_TRUE(cups.jobs().empty());
}

}  // namespace
}  // namespace velundar
