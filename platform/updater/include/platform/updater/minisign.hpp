#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm {
  prehashed,  // "ED": Ed25519 over the BLAKE2b-512 hash of the file
  legacy,     // "Ed": Ed25519 over the file itself
};

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file: an untrusted comment line and the key line.
std::expected<PublicKey, std::string> read_public_key(std::string_view file_text);
// The text of a ".minisig" file: untrusted comment, signature, trusted comment, global signature.
std::expected<Signature, std::string> read_signature(std::string_view file_text);

// The key id as minisign prints it: upper-case hex, no leading zeros.
std::string key_id_text(const KeyId& id);

// Whether the signature was made by this key at all, before any byte of the file is seen.
std::expected<void, std::string> check_key_id(const PublicKey& key, const Signature& sig);

// The longest trusted comment minisign reads; it also keeps the global signature's message
// well inside what libgcrypt can carry (below).
inline constexpr std::size_t kMaxTrustedComment = 8173;

// libgcrypt 1.10 carries a message in an S-expression, whose data fields end short of 64 KiB:
// a legacy signature can be checked only on files up to this size.
inline constexpr std::size_t kLegacyMaxBytes = 64000;

// Checks a file against a signature as it streams by. The prehashed form needs only the pieces;
// the legacy form signs the whole file, which `finish` is then given.
class FileVerifier {
 public:
  FileVerifier(const PublicKey& key, const Signature& sig);
  ~FileVerifier();
  FileVerifier(FileVerifier&&) noexcept;
  FileVerifier& operator=(FileVerifier&&) noexcept;

  bool needs_whole_file() const;
  void update(std::string_view piece);
  // In this order: the key id, the signature over the file, then the global signature over
  // the signature and the trusted comment.
  std::expected<void, std::string> finish(std::string_view whole_file = {});

 private:
  struct Hash;
  PublicKey key_;
  Signature sig_;
  std::unique_ptr<Hash> hash_;
};

}  // namespace platform::updater::minisign
