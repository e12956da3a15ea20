/*
 * Builds a Windows command line: the program in plain quotes, then each argument quoted so the
 * standard parsing reads it back unchanged.
 */
#include "platform/os/command_line.hpp"

namespace platform::os {

std::string quote_windows_argument(std::string_view arg) {
  // Nonempty text with no blanks or quotes passes as is; empty text becomes a pair of quotes.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled, and the quote
    // itself escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out.push_back('"');
  return out;
}

std::expected<std::string, std::string> windows_command_line(std::string_view program,
                                                             const std::vector<std::string>& args) {
  // The program name is wrapped in quotes without escaping, so a quote or NUL inside it cannot be
  // represented.
  if (program.empty() || program.find_first_of(std::string_view("\"\0", 2)) != std::string::npos)
    return std::unexpected(std::string("geçersiz program adı"));
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& a : args) {
    if (a.find('\0') != std::string::npos)
      return std::unexpected(std::string("bağımsız değişkende NUL karakteri"));
    line += ' ';
    line += quote_windows_argument(a);
  }
  return line;
}

}  // namespace platform::os
