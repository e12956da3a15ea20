#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform::updater {

// Starts a verified package, one implementation per system.
class Installer {
 public:
  virtual ~Installer() = default;
  // Makes the package runnable and starts it detached from the client, asking it to start the
  // client again when it has finished; returns once it runs. `install_mode` is the
  // configuration's ("passive").
  virtual std::expected<void, std::string> start(const std::filesystem::path& package,
                                                 std::string_view install_mode) = 0;
};

std::shared_ptr<Installer> system_installer();

// A fresh folder under `parent` that only its owner may enter or list.
std::expected<std::filesystem::path, std::string> make_private_dir(
    const std::filesystem::path& parent, std::string_view prefix);

// A whole file, read-only, without reading it into memory.
class MappedFile {
 public:
  static std::expected<MappedFile, std::string> open(const std::filesystem::path& path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();
  std::string_view bytes() const { return {data_, size_}; }

 private:
  MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform::updater
