/*
 * Derives an archive's two keys from its credential and uses them to seal and unseal single files
 * with AES-256-GCM through libcrypto. seal first computes the nonce from the name and content,
 * then encrypts and appends the tag; unseal takes nonce and tag from the sealed bytes and returns
 * the file only if the tag agrees. Both must build the same associated data, or nothing opens.
 * There is no shared state: each call makes its own context, and any libcrypto failure gives an
 * empty result.
 */
#include "host/desktop/ArchiveSeal.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace desktop {
namespace {

struct CipherCloser {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherHandle = std::unique_ptr<EVP_CIPHER_CTX, CipherCloser>;

/// The entry's authenticated data: the format's mark and the entry's name.
std::string associatedData(std::string_view name) {
    // The mark, a NUL, then the name. These bytes go into both the nonce and the tag, so changing
    // them makes existing archives unreadable.
    std::string aad(kFormatMark);
    aad += '\0';
    aad += name;
    return aad;
}

// Writes the first 12 of the HMAC's 32 bytes to nonce, and leaves it untouched on failure. Two
// contents sharing a nonce under one key would break GCM's protection, which is why the content
// goes into the HMAC as well as the name.
bool nonceFor(const ArchiveKeys& keys, std::string_view name, std::string_view bytes,
              unsigned char* nonce) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // A writable array, because the parameter constructor takes a non-const pointer; its size of 0
    // means the length is taken from the terminating NUL.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    // The name with its terminating NUL, then the content: no name holds a NUL, so no other
    // name and content give the same input.
    const std::string aad = associatedData(name);
    unsigned char out[32];
    size_t outSize = 0;
    const bool ok = ctx && EVP_MAC_init(ctx, keys.nonce, sizeof keys.nonce, params) > 0 &&
                    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(aad.data()),
                                   aad.size() + 1) > 0 &&
                    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size()) > 0 &&
                    EVP_MAC_final(ctx, out, &outSize, sizeof out) > 0 && outSize == sizeof out;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (ok) std::memcpy(nonce, out, kNonceBytes);
    return ok;
}

}  // namespace

std::optional<ArchiveKeys> deriveKeys(const std::string& credential) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
    // Salt and info are fixed inputs of the derivation: the same credential gives the same keys
    // for each archive, and a change to either string gives different ones.
    constexpr std::string_view kSalt = "melvane content archive";
    constexpr std::string_view kInfo = "format 2: seal key, nonce key";
    unsigned char out[64];
    size_t outSize = sizeof out;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), reinterpret_cast<const unsigned char*>(kSalt.data()),
                                    static_cast<int>(kSalt.size())) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(),
                                   reinterpret_cast<const unsigned char*>(credential.data()),
                                   static_cast<int>(credential.size())) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kInfo.data()),
                                    static_cast<int>(kInfo.size())) <= 0 ||
        EVP_PKEY_derive(ctx.get(), out, &outSize) <= 0 || outSize != sizeof out) {
        return std::nullopt;
    }
    ArchiveKeys keys;
    // One 64-byte output is split in half, so encryption and nonces use separate keys.
    std::memcpy(keys.seal, out, 32);
    std::memcpy(keys.nonce, out + 32, 32);
    OPENSSL_cleanse(out, sizeof out);
    return keys;
}

std::optional<std::string> seal(const ArchiveKeys& keys, std::string_view name,
                                std::string_view bytes) {
    // Sized once for the whole layout. A 100-byte file takes 128 bytes: nonce at 0 to 11,
    // ciphertext at 12 to 111, tag at 112 to 127.
    std::string out(kNonceBytes + bytes.size() + kTagBytes, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    if (!nonceFor(keys, name, bytes, nonce)) return std::nullopt;
    const std::string aad = associatedData(name);
    CipherHandle ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int last = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keys.seal, nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1) {
        return std::nullopt;
    }
    auto* cipher = nonce + kNonceBytes;
    size_t done = 0;
    while (done < bytes.size()) {
        // The EVP calls take an int length, so the content goes in pieces of at most 1 MiB: 2.5
        // MiB takes three rounds. GCM gives out as many bytes as it takes in, so done ends at the
        // content's size. An empty file skips the loop and still gets a tag.
        const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (EVP_EncryptUpdate(ctx.get(), cipher + done, &n,
                              reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                              chunk) != 1) {
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    // The tag can be read only after the final call, which adds no bytes in GCM.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + done, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            cipher + bytes.size()) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> unseal(const ArchiveKeys& keys, std::string_view name,
                                  std::string_view sealed) {
    if (sealed.size() < kSealBytes) return std::nullopt;
    const size_t size = sealed.size() - kSealBytes;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const auto* cipher = nonce + kNonceBytes;
    // Exactly the last 16 bytes, copied because the control call below takes a non-const pointer.
    std::string tag(sealed.substr(kNonceBytes + size));
    const std::string aad = associatedData(name);
    std::string out(size, '\0');
    CipherHandle ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keys.seal, nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1) {
        return std::nullopt;
    }
    size_t done = 0;
    // What this loop writes to out is not yet verified; it may leave the function only after the
    // final call below succeeds.
    while (done < size) {
        const int chunk = static_cast<int>(std::min<size_t>(size - done, 1u << 20));
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + done, &n,
                              cipher + done, chunk) != 1) {
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    int last = 0;
    // The expected tag must be set before the final call, which does the comparison. On a mismatch
    // the decrypted bytes are wiped and the caller gets nothing.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + done,
                            &last) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

}  // namespace desktop
