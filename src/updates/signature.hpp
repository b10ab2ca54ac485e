// Verification of an update package against a minisign public key, with
// libsodium: Ed25519 over the package (legacy "Ed") or over its BLAKE2b-512
// hash ("ED"), the global signature over the signature and the trusted
// comment, the key id, and the version the package was signed for.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvale {

class SignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `pubkey_base64`: base64 of a minisign public key file. `signature_base64`:
// base64 of a minisign signature file. With `expected_version`, the trusted
// comment must name that version in a "version:" field. Throws SignatureError.
void verify_update_signature(std::string_view package, std::string_view signature_base64,
                             std::string_view pubkey_base64, std::optional<std::string_view> expected_version);

}  // namespace quorvale
