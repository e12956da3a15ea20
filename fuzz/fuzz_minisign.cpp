// Signature and public-key texts from the network: read or refused with a text, never a crash;
// a signature that reads is checked against a fixed key without crashing either.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ms = platform::updater::minisign;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto key = ms::read_public_key(in);
  if (!key && key.error().empty()) std::abort();
  auto sig = ms::read_signature(in);
  if (!sig && sig.error().empty()) std::abort();
  if (sig) {
    // A real key (the configuration's), given the signature's key id so the check goes on.
    static const ms::PublicKey real = *ms::read_public_key(
        "untrusted comment: minisign public key 44F35A84EBD371AD\n"
        "RWStcdPrhFrzRLZ2l6PRhtFb5ki5hLhNejJgsVvHozfSFwlGVoCfVWkv\n");
    ms::PublicKey k = real;
    k.key_id = sig->key_id;
    ms::FileVerifier v(k, *sig);
    v.update(in);
    if (v.finish(in.substr(0, 100)).has_value()) std::abort();  // no key signs everything
  }
  return 0;
}
