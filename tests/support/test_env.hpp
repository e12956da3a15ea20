#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velundar::testing {

// The process environment as the client reads it (on Windows the wide one), in UTF-8.
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::optional<std::string>& value);

// The stack size the calling thread was given.
std::size_t current_stack_bytes();

// Sets the stack size new threads get unless they ask for one; answers the one before. On
// Windows the default is the program's own (set when it is linked) and stays as it is.
std::size_t set_default_thread_stack(std::size_t bytes);

// Address space that costs no memory and must never be read; nullptr when there is none.
void* reserve_address_space(std::size_t bytes);
void release_address_space(void* p, std::size_t bytes);

// For its life, the process's own standard input is a pipe holding bytes, so a child that
// inherited it would not see the null device.
class StdinWithBytes {
 public:
  StdinWithBytes();
  ~StdinWithBytes();
  StdinWithBytes(const StdinWithBytes&) = delete;
  StdinWithBytes& operator=(const StdinWithBytes&) = delete;

 private:
  std::intptr_t saved_;
};

// The variable that names the user's temporary folder first (TMPDIR; Windows: TMP).
extern const char* const kTempFolderVariable;

// The separator of the folders in PATH.
extern const char kPathListSeparator;

}  // namespace velundar::testing
