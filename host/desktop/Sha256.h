// SHA-256 (FIPS 180-4), for the digests in the resource archive's manifest. Small and
// dependency-free: the archive holds a few megabytes, hashed once per unpack.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace desktop {

class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    /// The digest of everything given so far; the object is spent afterwards.
    std::array<uint8_t, 32> finish();

    /// The digest of `bytes` as 64 lowercase hex digits.
    static std::string hex(std::string_view bytes);

private:
    void block(const uint8_t* p);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes
};

}  // namespace desktop
