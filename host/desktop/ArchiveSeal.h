// The resource archive's sealed entries.
//
// Format 2: a zip whose comment is the format's mark and whose every entry is stored (no zip
// compression, no zip encryption) holding one sealed file: a 12-byte nonce, the file encrypted
// with AES-256-GCM, and the 16-byte tag; the entry's name is authenticated with it, so files
// cannot be swapped between names. The keys come from the credential by one HKDF-SHA256 per
// archive: the credential is 38 random letters and digits (some 196 bits), which no slow
// derivation would make harder to guess. Each nonce is an HMAC of the entry's name and content
// under a key of its own: the same content gives the same sealed bytes (two builds of one
// source give one archive), and two different contents never share a nonce.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

/// The archive's zip comment: the format's mark, also authenticated with every entry.
inline constexpr std::string_view kFormatMark = "melvane archive 2";
inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kSealBytes = kNonceBytes + kTagBytes;

struct ArchiveKeys {
    unsigned char seal[32];
    unsigned char nonce[32];
};

/// The two keys of an archive, from its credential; nothing when libcrypto cannot derive them.
std::optional<ArchiveKeys> deriveKeys(const std::string& credential);
/// The sealed form of one entry: nonce, ciphertext, tag.
std::optional<std::string> seal(const ArchiveKeys& keys, std::string_view name,
                                std::string_view bytes);
/// The file a sealed entry holds; nothing when it was not sealed under these keys and this
/// name (another credential, damaged, moved to another name).
std::optional<std::string> unseal(const ArchiveKeys& keys, std::string_view name,
                                  std::string_view sealed);

}  // namespace desktop
