#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::os {

// The user's temporary folder; tests hand commands a fake.
class TempFolder {
 public:
  virtual ~TempFolder() = default;
  // As the system reports it (POSIX: TMPDIR, else /tmp; Windows: GetTempPath), as a full path.
  virtual std::filesystem::path path() = 0;
  // Creates the file with exactly these bytes, readable and writable by its owner only. Whatever
  // stood at the path before is removed first and never followed: the temporary folder is shared
  // with other users, who may have put a link there. The error is the system's description.
  virtual std::expected<void, std::string> write_private_file(const std::filesystem::path& file,
                                                              std::string_view bytes) = 0;
  // Deletes the file; a failure is ignored.
  virtual void remove(const std::filesystem::path& file) = 0;
};

TempFolder& system_temp_folder();

}  // namespace platform::os
