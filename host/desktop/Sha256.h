// SHA-256, for the digests in the resource archive's manifest, from libcrypto: the library
// libzip already loads into the process for the archive's encryption.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // libcrypto's EVP_MD_CTX, kept out of this header

namespace desktop {

class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    /// The digest of everything given so far; the object is spent afterwards. All zero when
    /// libcrypto could not hash (out of memory), which is the digest of no content.
    std::array<uint8_t, 32> finish();
    /// The same as 64 lowercase hex digits, as `hex` gives them; empty when libcrypto failed.
    std::string finishHex();

    /// The digest of `bytes` as 64 lowercase hex digits; empty when libcrypto could not hash,
    /// so it matches no manifest.
    static std::string hex(std::string_view bytes);

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
    bool failed_ = false;
};

}  // namespace desktop
