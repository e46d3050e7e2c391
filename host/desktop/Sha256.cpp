/*
 * Runs bytes through one libcrypto digest context. A failure in any step sets failed_, which later
 * calls check, so errors surface only in the result. hex() chains construction, update() and
 * finishHex(); finish() finalises the context, so all updates must come before it.
 */
#include "host/desktop/Sha256.h"

#include <openssl/evp.h>

namespace desktop {

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1;
}

void Sha256::update(std::string_view bytes) {
    if (!failed_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
        failed_ = true;
    }
}

std::array<uint8_t, 32> Sha256::finish() {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
        failed_ = true;
        digest.fill(0);
    }
    return digest;
}

std::string Sha256::hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.finishHex();
}

std::string Sha256::finishHex() {
    const std::array<uint8_t, 32> digest = finish();
    // finish() hands back zeros on failure, so the flag is what tells failure apart here.
    if (failed_) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : digest) {
        // High half first: 0x3f gives '3', then 'f'.
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

}  // namespace desktop
