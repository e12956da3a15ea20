/*
 * Reads minisign public-key and signature files and checks a package against them with libgcrypt.
 * The readers split the text into lines, Base64-decode lines of a fixed size and slice them into
 * algorithm tag, key id and key or signature bytes. FileVerifier then hashes the streamed pieces
 * with BLAKE2b-512 for the prehashed form, or is handed the whole file for the legacy form. Its
 * finish checks the key id, then the Ed25519 signature over the digest or the file, then the
 * global signature over the signature and the trusted comment. libgcrypt is initialised once per
 * process, before the first hash or verification.
 */
#include "platform/updater/minisign.hpp"

#include <fmt/format.h>
#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/base64.hpp"

namespace platform::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// std::call_once makes the setup run exactly once even when several verifiers start on different
// threads; libgcrypt wants gcry_check_version called before any other use, and the finishing
// control must come after the secure-memory setting.
void init_gcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only public-key operations: no secret memory is needed.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// Lines split at "\n", a "\r" before it dropped, as minisign writes and reads them; one final
// empty line (the text's closing line feed) is not a line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Example: "a\r\nb\n" gives ["a", "b"], but "a\n\n" gives ["a", ""], because only the empty rest
  // after the last line feed ends the loop; a stray blank line therefore changes the line count
  // and the readers refuse the file.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The exact size check is what lets copy_bytes later read fixed offsets without bounds checks; a
// decoded line one byte short or long is refused here with both sizes in the message.
std::expected<std::string, std::string> decode_line(std::string_view line, std::size_t size,
                                                    std::string_view what) {
  auto bytes = platform::os::decode_base64_strict(line);
  if (!bytes) return std::unexpected(fmt::format("{} Base64 değil: {}", what, bytes.error()));
  if (bytes->size() != size)
    return std::unexpected(fmt::format("{} {} bayt değil, {} bayt", what, size, bytes->size()));
  return bytes;
}

// Copies exactly N bytes; the caller must pass at least N, which the size checks in decode_line
// guarantee for every call in this file.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

// Two upper-case hex digits per byte, e.g. bytes 0x45 0x64 give "4564"; used only in error
// messages for unknown algorithm tags.
std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
  return out;
}

// Ed25519 (pure) over the message: true when the signature holds for the key.
bool ed25519_verify(const PublicKey& key, const std::array<std::uint8_t, 64>& sig,
                    std::string_view message) {
  // All three S-expressions must build (gcry_sexp_build returns 0 on success) before verification
  // is tried; if any build fails, ok stays false and the signature counts as not holding.
  init_gcrypt();
  gcry_sexp_t pk = nullptr, s = nullptr, data = nullptr;
  bool ok = false;
  if (!gcry_sexp_build(&pk, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                       key.key.data()) &&
      !gcry_sexp_build(&s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, sig.data(), 32,
                       sig.data() + 32) &&
      !gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                       static_cast<int>(message.size()), message.data()))
    ok = gcry_pk_verify(s, data, pk) == 0;
  // Released on every path, including after a failed build, so no S-expression leaks.
  gcry_sexp_release(pk);
  gcry_sexp_release(s);
  gcry_sexp_release(data);
  return ok;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  // minisign reads the eight bytes as a little-endian number and prints it without leading zeros.
  std::uint64_t n = 0;
  // Walks from the last byte to the first, so id[7] ends in the top byte: bytes 01 00 00 00 00 00
  // 00 00 give n = 1 and the text "1".
  for (auto it = id.rbegin(); it != id.rend(); ++it) n = (n << 8) | *it;
  return fmt::format("{:X}", n);
}

std::expected<PublicKey, std::string> read_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The key line decodes to 42 bytes: a two-byte algorithm tag, the eight-byte key id at offset 2
  // and the 32-byte Ed25519 key at offset 10.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string(
        "genel anahtar dosyası bir \"untrusted comment: \" satırı ve bir anahtar satırından "
        "oluşmuyor"));
  auto bytes = decode_line(lines[1], 42, "genel anahtar satırı");
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->substr(0, 2) != "Ed")
    return std::unexpected(
        fmt::format("genel anahtarın algoritması \"Ed\" değil (0x{})", hex(bytes->substr(0, 2))));
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The signature line decodes to 74 bytes: the two-byte tag ("ED" or "Ed"), the key id at offset
  // 2 and the 64-byte signature at offset 10; the global signature line is 64 bytes on its own.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string(
        "imza dosyası \"untrusted comment: \", imza, \"trusted comment: \" ve genel imza "
        "satırlarından oluşmuyor"));
  auto sig = decode_line(lines[1], 74, "imza satırı");
  if (!sig) return std::unexpected(sig.error());
  auto global = decode_line(lines[3], 64, "genel imza satırı");
  if (!global) return std::unexpected(global.error());
  Signature s;
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg == "ED")
    s.algorithm = Algorithm::prehashed;
  else if (alg == "Ed")
    s.algorithm = Algorithm::legacy;
  else
    return std::unexpected(
        fmt::format("imzanın algoritması bilinmiyor (0x{}): \"ED\" ya da \"Ed\" olmalı", hex(alg)));
  copy_bytes(s.key_id, std::string_view(*sig).substr(2, 8));
  copy_bytes(s.signature, std::string_view(*sig).substr(10, 64));
  // The prefix was checked above, so removing kTrusted.size() bytes cannot run past the line; the
  // rest is the trusted comment exactly as it is signed.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  if (comment.size() > kMaxTrustedComment)
    return std::unexpected(fmt::format("imzanın güvenilir yorumu çok uzun: {} bayt, en fazla {}",
                                       comment.size(), kMaxTrustedComment));
  s.trusted_comment = std::string(comment);
  copy_bytes(s.global_signature, *global);
  return s;
}

std::expected<void, std::string> check_key_id(const PublicKey& key, const Signature& sig) {
  if (key.key_id != sig.key_id)
    return std::unexpected(fmt::format(
        "imza başka bir anahtarla atılmış: imzanın anahtar kimliği {}, genel anahtarınki {}",
        key_id_text(sig.key_id), key_id_text(key.key_id)));
  return {};
}

struct FileVerifier::Hash {
  gcry_md_hd_t md = nullptr;
  ~Hash() { gcry_md_close(md); }
};

// Only the prehashed form gets a hash object; for the legacy form hash_ stays null and update
// ignores its pieces. A failed gcry_md_open leaves md null, which finish reports instead of
// verifying.
FileVerifier::FileVerifier(const PublicKey& key, const Signature& sig) : key_(key), sig_(sig) {
  if (sig.algorithm != Algorithm::prehashed) return;
  init_gcrypt();
  hash_ = std::make_unique<Hash>();
  if (gcry_md_open(&hash_->md, GCRY_MD_BLAKE2B_512, 0) != 0) hash_->md = nullptr;
}

FileVerifier::~FileVerifier() = default;
FileVerifier::FileVerifier(FileVerifier&&) noexcept = default;
FileVerifier& FileVerifier::operator=(FileVerifier&&) noexcept = default;

bool FileVerifier::needs_whole_file() const { return sig_.algorithm == Algorithm::legacy; }

void FileVerifier::update(std::string_view piece) {
  if (hash_ && hash_->md) gcry_md_write(hash_->md, piece.data(), piece.size());
}

std::expected<void, std::string> FileVerifier::finish(std::string_view whole_file) {
  // The key id is checked first, so a signature from another key is named as such rather than
  // reported as a bad signature.
  if (auto r = check_key_id(key_, sig_); !r) return r;
  std::string_view signed_text = whole_file;
  if (sig_.algorithm == Algorithm::legacy && whole_file.size() > kLegacyMaxBytes)
    return std::unexpected(fmt::format(
        "eski biçim (\"Ed\") imza en fazla {} baytlık bir paketi doğrulayabilir, paket {} bayt; "
        "paket ön karmalı (\"ED\") imzayla imzalanmalı",
        kLegacyMaxBytes, whole_file.size()));
  if (sig_.algorithm == Algorithm::prehashed) {
    if (!hash_ || !hash_->md) return std::unexpected(std::string("BLAKE2b-512 kullanılamıyor"));
    // gcry_md_read gives the 64-byte BLAKE2b-512 digest of everything passed to update; that
    // digest, not the file, is the message the prehashed signature covers.
    signed_text = std::string_view(reinterpret_cast<const char*>(gcry_md_read(hash_->md, 0)), 64);
  }
  if (!ed25519_verify(key_, sig_.signature, signed_text))
    return std::unexpected(
        std::string("paketin imzası doğrulanamadı: paket değişmiş ya da imza "
                    "bu pakete ait değil"));
  // The global signature covers the 64 signature bytes followed by the trusted comment, at most 64
  // + 8173 = 8237 bytes, so changing either the comment or the signature breaks it.
  std::string global(reinterpret_cast<const char*>(sig_.signature.data()), 64);
  global += sig_.trusted_comment;
  if (!ed25519_verify(key_, sig_.global_signature, global))
    return std::unexpected(
        std::string("imzanın genel imzası doğrulanamadı: güvenilir yorum değişmiş"));
  return {};
}

}  // namespace platform::updater::minisign
