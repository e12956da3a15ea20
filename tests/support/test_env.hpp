#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace velundar::testing {

// The process environment as the client reads it (on Windows the wide one), in UTF-8.
std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::optional<std::string>& value);

// The stack size the calling thread was given.
std::size_t current_stack_bytes();

// Address space that costs no memory and must never be read; nullptr when there is none.
void* reserve_address_space(std::size_t bytes);
void release_address_space(void* p, std::size_t bytes);

// The separator of the folders in PATH.
extern const char kPathListSeparator;

}  // namespace velundar::testing
