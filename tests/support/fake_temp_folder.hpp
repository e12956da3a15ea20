/*
 * Keeps a temporary folder in memory: path returns folder, writes store their bytes in files under
 * the given path, and removals erase them, with each call logged first.
 */
#pragma once
// A temporary folder held in memory: files written and removed show in the log and in `files`.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "call_log.hpp"
#include "platform/os/temp_dir.hpp"

namespace velundar::testing {

class FakeTempFolder final : public platform::os::TempFolder {
 public:
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::filesystem::path folder = "/gecici";
  std::optional<std::string> write_error;
  std::map<std::filesystem::path, std::string> files;

  std::filesystem::path path() override { return folder; }
  std::expected<void, std::string> write_private_file(const std::filesystem::path& file,
                                                      std::string_view bytes) override {
    log->add("write " + file.string());
    // When write_error is set the write is logged but not stored; writing the same path again
    // replaces its bytes.
    if (write_error) return std::unexpected(*write_error);
    files[file] = std::string(bytes);
    return {};
  }
  void remove(const std::filesystem::path& file) override {
    log->add("remove " + file.string());
    // Removing a path that was never written only logs.
    files.erase(file);
  }
};

}  // namespace velundar::testing
