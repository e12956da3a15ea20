// Reads hex-encoded inputs, one a line, and prints "OK <hex>" or "ERR <message>" for each.
#include <iostream>
#include <string>

#include "base64.hpp"

namespace {
std::string from_hex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}
std::string to_hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}
}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto r = velundar::decode_base64_strict(from_hex(line));
    if (r)
      std::cout << "OK " << to_hex(*r) << '\n';
    else
      std::cout << "ERR " << r.error() << '\n';
  }
}
