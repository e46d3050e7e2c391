#include "host/desktop/ResourceArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/core/Log.h"
#include "engine/storage/AtomicReplace.h"
#include "engine/storage/Storage.h"
#include "host/desktop/Sha256.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;
using FileHandle = std::unique_ptr<zip_file_t, FileCloser>;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string zipErrorText(zip_error_t* err) {
    return zip_error_strerror(err);
}

bool readWholeFile(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A fixed time stamp in the zip's own form (2020-01-01 00:00), so that two packs of the same
// content give the same archive in any time zone.
constexpr zip_uint16_t kEntryDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kEntryDosTime = 0;

// ---- manifest -------------------------------------------------------------------------------
//
//   melvane manifest 1
//   <64 lowercase hex digits of SHA-256> <size in bytes> <name>
//   ...
// One line per content file, names in strictly ascending byte order, every line ending in '\n'.

constexpr std::string_view kManifestHeader = "melvane manifest 1\n";
// 2: the cache of a format-2 archive (a cache of format 1 is unpacked again).
constexpr std::string_view kStampHeader = "melvane cache 2\n";
// Far above any real manifest (a line per file), far below what would hurt to hold.
constexpr uint64_t kMaxManifestBytes = 4u << 20;

struct Manifest {
    std::vector<ManifestItem> items;
    /// SHA-256 of the manifest text: names this archive's content as a whole.
    std::string digest;
};

bool isLowerHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<uint64_t> parseSize(std::string_view s) {
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool isContentName(std::string_view name) {
    return isSafeEntryName(name) && name.back() != '/' && name != kManifestName;
}

std::optional<Manifest> parseManifestWithDigest(std::string_view text, std::string* error) {
    if (!text.starts_with(kManifestHeader)) {
        setError(error, "resource archive: its manifest is malformed (line 1)");
        return std::nullopt;
    }
    Manifest manifest;
    manifest.digest = Sha256::hex(text);
    size_t at = kManifestHeader.size();
    for (size_t line = 2; at < text.size(); ++line) {
        const size_t end = text.find('\n', at);
        const std::string_view row =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        const size_t gap1 = row.find(' ');
        const size_t gap2 = gap1 == std::string_view::npos ? gap1 : row.find(' ', gap1 + 1);
        std::optional<uint64_t> size;
        ManifestItem item;
        if (end != std::string_view::npos && gap1 == 64 && gap2 != std::string_view::npos) {
            item.digest = std::string(row.substr(0, 64));
            size = parseSize(row.substr(gap1 + 1, gap2 - gap1 - 1));
            item.name = std::string(row.substr(gap2 + 1));
        }
        if (!size || !isLowerHex(item.digest) || !isContentName(item.name) ||
            (!manifest.items.empty() && manifest.items.back().name >= item.name)) {
            setError(error, "resource archive: its manifest is malformed (line " +
                                std::to_string(line) + ")");
            return std::nullopt;
        }
        item.size = *size;
        manifest.items.push_back(std::move(item));
        at = end + 1;
    }
    if (manifest.items.empty()) {
        setError(error, "resource archive: its manifest lists no content");
        return std::nullopt;
    }
    return manifest;
}

// ---- sealing the entries ---------------------------------------------------------------------
//
// Format 2: a zip whose comment is the format's mark and whose every entry is stored (no zip
// compression, no zip encryption) holding one sealed file: a 12-byte nonce, the file encrypted
// with AES-256-GCM, and the 16-byte tag; the entry's name is authenticated with it, so files
// cannot be swapped between names. The keys come from the credential by one HKDF-SHA256 per
// archive: the credential is 38 random letters and digits (some 196 bits), which no slow
// derivation would make harder to guess. Each nonce is an HMAC of the entry's name and content
// under a key of its own: the same content gives the same sealed bytes (two builds of one
// source give one archive), and two different contents never share a nonce.

constexpr std::string_view kFormatMark = "melvane archive 2";
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kSealBytes = kNonceBytes + kTagBytes;

struct ArchiveKeys {
    unsigned char seal[32];
    unsigned char nonce[32];
};

struct CipherCloser {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherHandle = std::unique_ptr<EVP_CIPHER_CTX, CipherCloser>;

std::optional<ArchiveKeys> deriveKeys(const std::string& credential) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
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
    std::memcpy(keys.seal, out, 32);
    std::memcpy(keys.nonce, out + 32, 32);
    OPENSSL_cleanse(out, sizeof out);
    return keys;
}

/// The entry's authenticated data: the format's mark and the entry's name.
std::string associatedData(std::string_view name) {
    std::string aad(kFormatMark);
    aad += '\0';
    aad += name;
    return aad;
}

bool nonceFor(const ArchiveKeys& keys, std::string_view name, std::string_view bytes,
              unsigned char* nonce) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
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

/// The sealed form of one entry: nonce, ciphertext, tag.
std::optional<std::string> seal(const ArchiveKeys& keys, std::string_view name,
                                std::string_view bytes) {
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
        const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (EVP_EncryptUpdate(ctx.get(), cipher + done, &n,
                              reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                              chunk) != 1) {
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + done, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            cipher + bytes.size()) != 1) {
        return std::nullopt;
    }
    return out;
}

/// The file a sealed entry holds; nothing when it was not sealed under these keys and this
/// name (another credential, damaged, moved to another name).
std::optional<std::string> unseal(const ArchiveKeys& keys, std::string_view name,
                                  std::string_view sealed) {
    if (sealed.size() < kSealBytes) return std::nullopt;
    const size_t size = sealed.size() - kSealBytes;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const auto* cipher = nonce + kNonceBytes;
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
    while (done < size) {
        const int chunk = static_cast<int>(std::min<size_t>(size - done, 1u << 20));
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + done, &n,
                              cipher + done, chunk) != 1) {
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    int last = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + done,
                            &last) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

// ---- reading the archive --------------------------------------------------------------------

/// An archive opened from memory whose directory agrees with its decrypted manifest; the
/// content entries are decrypted and checked only when asked for.
class CheckedArchive {
public:
    static std::optional<CheckedArchive> open(std::string_view bytes, const std::string& credential,
                                              std::string* error);
    /// Reads from the file as it goes: its directory and manifest now, each content entry
    /// when asked for, so that checking a cache never holds the whole archive in memory.
    static std::optional<CheckedArchive> openFile(const std::string& path,
                                                  const std::string& credential,
                                                  std::string* error);
    const Manifest& manifest() const { return manifest_; }
    std::optional<std::vector<ArchiveEntry>> readContent(std::string* error);

private:
    /// Takes `source` over, also when it fails.
    static std::optional<CheckedArchive> fromSource(zip_source_t* source,
                                                    const std::string& credential,
                                                    std::string* error);
    /// The sealed entry at `index` opened: `size` is the file's own size, which the entry's
    /// stored size must match.
    std::optional<std::string> readEntry(zip_uint64_t index, const std::string& name, uint64_t size,
                                         std::string* error);

    ArchiveHandle archive_;
    ArchiveKeys keys_{};
    Manifest manifest_;
    std::map<std::string, zip_uint64_t, std::less<>> indexOf_;
};

std::optional<CheckedArchive> CheckedArchive::open(std::string_view bytes,
                                                   const std::string& credential,
                                                   std::string* error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!source) {
        setError(error, "resource archive: " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_error_fini(&zerr);
    return fromSource(source, credential, error);
}

std::optional<CheckedArchive> CheckedArchive::openFile(const std::string& path,
                                                       const std::string& credential,
                                                       std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    struct stat st;
    if (!file || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file) std::fclose(file);
        setError(error, "resource archive cannot be read: " + path);
        return std::nullopt;
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    // From the start of the file to its end (-1); the source owns the file once made.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &zerr);
    if (!source) {
        std::fclose(file);
        setError(error, "resource archive cannot be read: " + path + ": " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_error_fini(&zerr);
    return fromSource(source, credential, error);
}

std::optional<CheckedArchive> CheckedArchive::fromSource(zip_source_t* source,
                                                         const std::string& credential,
                                                         std::string* error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    CheckedArchive result;
    result.archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!result.archive_) {
        zip_source_free(source);
        setError(error, "resource archive is damaged: " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_error_fini(&zerr);

    const zip_int64_t count = zip_get_num_entries(result.archive_.get(), 0);
    std::map<std::string, uint64_t, std::less<>> sizeOf;
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(result.archive_.get(), index, 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME)) {
            setError(error, "resource archive is damaged: entry " + std::to_string(i));
            return std::nullopt;
        }
        const std::string_view name = st.name;
        if (!isSafeEntryName(name)) {
            setError(error, "resource archive: entry " + std::to_string(i) +
                                " would be written outside the cache folder");
            return std::nullopt;
        }
        // A folder entry is nothing the packer writes, and nothing a manifest can vouch for.
        if (name.back() == '/') {
            setError(error, "resource archive: entry " + std::to_string(i) +
                                " is a folder, which is not in its manifest");
            return std::nullopt;
        }
        // Stored as the packer stores it: a sealed file, neither compressed nor encrypted by
        // zip (an entry another zip tool made is not one of ours).
        if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method != ZIP_EM_NONE ||
            !(st.valid & ZIP_STAT_COMP_METHOD) || st.comp_method != ZIP_CM_STORE ||
            !(st.valid & ZIP_STAT_SIZE) || st.size < kSealBytes) {
            setError(error, "resource archive: entry " + std::to_string(i) + " is not encrypted");
            return std::nullopt;
        }
        st.size -= kSealBytes;  // the file's own size
        if (st.size > kMaxUnpackedBytes - total) {
            setError(error, "resource archive: content too large");
            return std::nullopt;
        }
        total += st.size;
        if (!result.indexOf_.emplace(std::string(name), index).second) {
            setError(error, "resource archive: entry " + std::to_string(i) + " is there twice");
            return std::nullopt;
        }
        sizeOf.emplace(std::string(name), st.size);
    }

    const auto manifestAt = result.indexOf_.find(kManifestName);
    if (manifestAt == result.indexOf_.end()) {
        setError(error, "resource archive: it has no manifest");
        return std::nullopt;
    }
    // An archive of another format (or any other zip) is named so, not taken for a damaged one.
    int commentSize = 0;
    const char* comment =
        zip_get_archive_comment(result.archive_.get(), &commentSize, ZIP_FL_ENC_RAW);
    if (!comment ||
        std::string_view(comment, static_cast<size_t>(std::max(commentSize, 0))) != kFormatMark) {
        setError(error, "resource archive: not of this game's format (\"" +
                            std::string(kFormatMark) + "\"); build it again");
        return std::nullopt;
    }
    std::optional<ArchiveKeys> keys = deriveKeys(credential);
    if (!keys) {
        setError(error, "resource archive: cannot derive its keys");
        return std::nullopt;
    }
    result.keys_ = *keys;
    const uint64_t manifestSize = sizeOf.at(kManifestName);
    if (manifestSize > kMaxManifestBytes) {
        setError(error, "resource archive: its manifest is malformed (too large)");
        return std::nullopt;
    }
    std::optional<std::string> text =
        result.readEntry(manifestAt->second, kManifestName, manifestSize, error);
    if (!text) return std::nullopt;
    std::optional<Manifest> manifest = parseManifestWithDigest(*text, error);
    if (!manifest) return std::nullopt;
    result.manifest_ = std::move(*manifest);

    // The directory's names and sizes against the manifest; the digests once decrypted.
    for (const ManifestItem& item : result.manifest_.items) {
        const auto it = sizeOf.find(item.name);
        if (it == sizeOf.end()) {
            setError(error, "resource archive: " + item.name + " of its manifest is missing");
            return std::nullopt;
        }
        if (it->second != item.size) {
            setError(error, "resource archive: " + item.name + " differs from its manifest");
            return std::nullopt;
        }
    }
    if (sizeOf.size() != result.manifest_.items.size() + 1) {
        const std::vector<ManifestItem>& items = result.manifest_.items;
        for (const auto& [name, size] : sizeOf) {
            const auto it = std::lower_bound(
                items.begin(), items.end(), name,
                [](const ManifestItem& item, const std::string& n) { return item.name < n; });
            if (name != kManifestName && (it == items.end() || it->name != name)) {
                setError(error, "resource archive: " + name + " is not in its manifest");
                return std::nullopt;
            }
        }
    }
    return result;
}

std::optional<std::string> CheckedArchive::readEntry(zip_uint64_t index, const std::string& name,
                                                     uint64_t size, std::string* error) {
    FileHandle file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) {
        setError(error,
                 "resource archive is damaged: " + zipErrorText(zip_get_error(archive_.get())));
        return std::nullopt;
    }
    // The sizes in the archive are outside input: memory grows with what is really read,
    // never with what a header claims.
    const uint64_t sealedSize = size + kSealBytes;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(sealedSize, 1u << 20)));
    for (;;) {
        char chunk[65536];
        const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            setError(error, "resource archive is damaged: " +
                                zipErrorText(zip_file_get_error(file.get())));
            return std::nullopt;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > sealedSize) {
            setError(error, "resource archive is damaged: entry " + std::to_string(index) +
                                " is longer than it says");
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    if (bytes.size() != sealedSize) {
        setError(error, "resource archive is damaged: entry " + std::to_string(index) +
                            " is shorter than it says");
        return std::nullopt;
    }
    std::optional<std::string> opened = unseal(keys_, name, bytes);
    if (!opened) {
        setError(error,
                 "resource archive: the credential does not open it, or the archive is "
                 "damaged (" +
                     name + ")");
        return std::nullopt;
    }
    return opened;
}

std::optional<std::vector<ArchiveEntry>> CheckedArchive::readContent(std::string* error) {
    std::vector<ArchiveEntry> entries;
    entries.reserve(manifest_.items.size());
    for (const ManifestItem& item : manifest_.items) {
        std::optional<std::string> bytes =
            readEntry(indexOf_.at(item.name), item.name, item.size, error);
        if (!bytes) return std::nullopt;
        if (Sha256::hex(*bytes) != item.digest) {
            setError(error, "resource archive: " + item.name + " differs from its manifest");
            return std::nullopt;
        }
        entries.push_back({item.name, std::move(*bytes)});
    }
    return entries;
}

// ---- the cache folder -----------------------------------------------------------------------

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::string errnoText() {
    return std::strerror(errno);
}

/// Splits "a/b/c.png" into "a/b" and "c.png".
std::pair<std::string, std::string> splitName(const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {"", name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

/// Moves whatever stands at `full` where the cache needs a file or a folder of its own (a
/// folder, a link, a fifo) to the free name "<full>.set-aside-N" beside it. Never removed: it
/// may be something of the player's. False with errno when it cannot be moved.
bool setAside(engine::FileSystem& fs, const std::string& full, size_t* count) {
    for (int n = 1; n <= 1000; ++n) {
        const std::string aside = full + ".set-aside-" + std::to_string(n);
        if (fs.renameNoReplace(full, aside) == 0) {
            engine::log("resource cache: %s was in the way; moved to %s", full.c_str(),
                        aside.c_str());
            if (count) ++*count;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

/// The folders of one cache, walked component by component from its root through the
/// storage's file-system seam without following a link: whatever lies in the cache folder,
/// nothing is written outside it. The root itself may be a link the player made.
class CacheTree {
public:
    CacheTree(engine::FileSystem& fs, std::string rootPath)
        : fs_(fs), rootPath_(std::move(rootPath)) {}

    /// True when the folder `relative` ("" is the root) is a folder (and why in `error` when
    /// not). With `create`, missing folders are made (0700) and anything else where a folder
    /// should be (a link, a file) is set aside for one.
    bool folder(const std::string& relative, bool create, std::string* error) {
        if (relative.empty()) return true;
        if (checked_.count(relative)) return true;
        const auto [parentName, leaf] = splitName(relative);
        if (!folder(parentName, create, error)) return false;
        const std::string full = path(relative);
        struct stat st;
        bool ok = fs_.lstat(full, &st) == 0 && S_ISDIR(st.st_mode);
        if (!ok && create) {
            if (fs_.lstat(full, &st) == 0) setAside(fs_, full, &setAside_);
            ok = (fs_.mkdir(full, engine::kFolderMode) == 0 || errno == EEXIST) &&
                 fs_.lstat(full, &st) == 0 && S_ISDIR(st.st_mode);
            if (!ok && errno == 0) errno = ENOTDIR;
        }
        if (!ok) {
            if (create) setError(error, "cannot write the cache: " + full + ": " + errnoText());
            return false;
        }
        checked_.insert(relative);
        return true;
    }

    std::string path(const std::string& relative) const {
        return relative.empty() ? rootPath_ : rootPath_ + "/" + relative;
    }
    engine::FileSystem& fs() { return fs_; }
    /// How many things in the way were set aside so far.
    size_t setAsideCount() const { return setAside_; }
    size_t* setAsideCounter() { return &setAside_; }

private:
    engine::FileSystem& fs_;
    std::string rootPath_;
    size_t setAside_ = 0;
    std::set<std::string> checked_;
};

/// An unpack's temporaries have the shape of every file the game replaces ("NAME.tmp-XXXXXX").
/// A cache may also hold "NAME.part" and "NAME.part.XXXXXXXXXXXX" (twelve lower-case letters or
/// digits) for a listed NAME, left by an unpack that wrote through those names and never
/// finished: nothing else removes them, so the sweep takes them too.
constexpr std::string_view kOldPartInfix = ".part.";
constexpr size_t kOldPartSuffixLength = 12;

/// The name a temporary of ours for `leaf` could have: the leaf, then our exact suffix.
bool isTemporaryOf(std::string_view name, std::string_view leaf) {
    if (!name.starts_with(leaf)) return false;
    const std::string_view rest = name.substr(leaf.size());
    if (rest.starts_with(".tmp-")) return engine::isExclusiveFileName(name);
    if (rest == ".part") return true;  // a listed name, then ".part"
    if (rest.size() != kOldPartInfix.size() + kOldPartSuffixLength ||
        !rest.starts_with(kOldPartInfix)) {
        return false;
    }
    const std::string_view suffix = rest.substr(kOldPartInfix.size());
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

/// Removes what unpacks that never finished left behind, and nothing else: only in the
/// folders the manifest names, only names of our exact temporary shape for a file it lists
/// (or the stamp). Whatever else a folder of the player's own holds stays. Only under the cache
/// lock, so none is another's.
size_t removeStaleTemporaries(CacheTree& tree, const Manifest& manifest) {
    std::map<std::string, std::vector<std::string>> leaves;  // folder -> the leaves it lists
    leaves[""].push_back(kCacheStampName);
    for (const ManifestItem& item : manifest.items) {
        const auto [parent, leaf] = splitName(item.name);
        leaves[parent].push_back(leaf);
    }
    engine::FileSystem& fs = tree.fs();
    size_t removed = 0;
    for (const auto& [relative, listed] : leaves) {
        std::vector<std::string> names;
        if (!tree.folder(relative, false, nullptr) || !fs.listFolder(tree.path(relative), names))
            continue;
        for (const std::string& name : names) {
            if (std::none_of(listed.begin(), listed.end(),
                             [&](const std::string& leaf) { return isTemporaryOf(name, leaf); }))
                continue;
            const std::string full = tree.path(relative) + "/" + name;
            struct stat st;
            if (fs.lstat(full, &st) != 0 || S_ISDIR(st.st_mode)) continue;
            if (fs.unlink(full) == 0) ++removed;
        }
    }
    return removed;
}

/// Opens the regular file at `path` for reading, never through a link or waiting on a fifo.
int openRegular(engine::FileSystem& fs, const std::string& path, struct stat& st) {
    const int fd = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fs.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fs.close(fd);
        return -1;
    }
    return fd;
}

/// True when `path` is a regular file of exactly `size` bytes of SHA-256 `digest`.
bool fileMatches(engine::FileSystem& fs, const std::string& path, uint64_t size,
                 const std::string& digest) {
    struct stat st;
    const int fd = openRegular(fs, path, st);
    if (fd < 0) return false;
    Sha256 hash;
    std::string buffer(1 << 16, '\0');
    uint64_t total = 0;
    bool ok = static_cast<uint64_t>(st.st_size) == size;
    while (ok) {
        const ssize_t n = fs.read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        total += static_cast<uint64_t>(n);
        ok = total <= size;
        hash.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    fs.close(fd);
    if (!ok || total != size) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : hash.finish()) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 15]);
    }
    return hex == digest;
}

/// The files an unpack writes go through the storage's one atomic-write path (a temporary of
/// ours created exclusively, synced, put in place); what this unpack put in place is known,
/// so that a failed unpack removes it again (a full disk is left as it was found).
class CacheWriter {
public:
    CacheWriter(engine::Storage& storage, CacheTree& tree, int* failedErrno)
        : storage_(storage), tree_(tree), failedErrno_(failedErrno) {}

    /// Puts `bytes` at `name` whole; with `sync`, on the medium before it is given the name.
    /// Anything at the name that is not a regular file is set aside first.
    bool write(const std::string& name, std::string_view bytes, bool sync, std::string* error) {
        const auto [parent, leaf] = splitName(name);
        if (!tree_.folder(parent, true, error)) return failed();
        const std::string full = tree_.path(name);
        struct stat st;
        if (storage_.fileSystem().lstat(full, &st) == 0 && !S_ISREG(st.st_mode) &&
            !setAside(storage_.fileSystem(), full, tree_.setAsideCounter())) {
            setError(error, "cannot write the cache: " + full + " (set aside): " + errnoText());
            return failed();
        }
        const char* step = "create";
        if (!storage_.replace().replace(full, bytes, sync, step)) {
            setError(error, "cannot write the cache: " + tree_.path(name) + " (" + step +
                                "): " + errnoText());
            return failed();
        }
        written_.push_back(tree_.path(name));
        folders_.insert(tree_.path(parent));
        return true;
    }
    /// Everything written so far reaches the medium: one sync of the whole file system, not one
    /// for each of some four hundred files.
    bool syncAll(std::string* error) {
        engine::FileSystem& fs = storage_.fileSystem();
        const int fd = fs.open(tree_.path(""), O_RDONLY | O_DIRECTORY);
        const bool ok = fd >= 0 && fs.syncFileSystem(fd) == 0;
        const int saved = errno;
        if (fd >= 0) fs.close(fd);
        if (!ok) {
            errno = saved;
            setError(error, "cannot sync the cache: " + tree_.path("") + ": " + errnoText());
            return failed();
        }
        folders_.clear();
        return true;
    }
    /// The names given so far reach the medium (each file's content already has).
    bool syncFolders(std::string* error) {
        for (const std::string& folder : folders_) {
            if (!storage_.replace().syncFolder(folder)) {
                setError(error, "cannot sync the cache: " + folder + ": " + errnoText());
                return failed();
            }
        }
        folders_.clear();
        return true;
    }
    void removeWritten() {
        const int saved = errno;
        for (const std::string& path : written_) storage_.fileSystem().unlink(path);
        written_.clear();
        errno = saved;
    }

private:
    bool failed() {
        if (failedErrno_) *failedErrno_ = errno;
        return false;
    }

    engine::Storage& storage_;
    CacheTree& tree_;
    int* failedErrno_;
    std::vector<std::string> written_;
    std::set<std::string> folders_;
};

/// An exclusive lock on the lock file of the cache folder, held while one process checks and
/// unpacks (the kernel lets go when the process dies). The lock file is ours alone (0600): a
/// link, or a file of another user or with a second name, at its name is replaced, so that
/// nobody else can hold it. Two copies starting at once may both find the name free: it is
/// taken with an exclusive create, so only one makes the file and the other locks that one; a
/// copy whose locked file is no longer at the name (a planted one replaced meanwhile) tries
/// again. A copy that finds the lock held waits for as long as it is held: only a live process
/// can hold it, and a slow unpack on a busy machine is no reason to run beside it. Without a lock
/// to be had (a folder that cannot be written and has no lock file, a name that keeps changing)
/// the unpack goes on unlocked: every file still goes in under a name of its own and is put in
/// place whole, so two unpacks of one archive cannot spoil each other; only stale files are
/// then left alone.
class CacheLock {
public:
    CacheLock(engine::Storage& storage, const std::string& root)
        : fs_(storage.fileSystem()), path_(root + "/" + kCacheLockName) {
        // O_NOFOLLOW and O_NONBLOCK: a link or a fifo planted at the name is refused, not waited
        // on.
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK;
        for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
            struct stat st;
            const bool present = fs_.lstat(path_, &st) == 0;
            int fd = -1;
            if (!present) {
                fd = fs_.open(path_, O_RDWR | O_CREAT | O_EXCL | kFlags, engine::kFileMode);
                if (fd < 0 && errno == EEXIST) continue;
                if (fd < 0 && errno != EROFS && errno != EACCES) return;
            } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
                const char* step = "create";
                storage.replace().replace(path_, "", false, step);
            }
            if (fd < 0) fd = fs_.open(path_, O_RDWR | kFlags);
            if (fd < 0) fd = fs_.open(path_, O_RDONLY | kFlags);
            if (fd < 0) {
                if (errno == ELOOP || errno == ENOENT) continue;
                return;
            }
            if (fs_.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                fs_.close(fd);
                return;
            }
            if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
                fs_.fchmod(fd, engine::kFileMode);
            }
            if (!waitForLock(fd, root)) {
                fs_.close(fd);
                return;
            }
            struct stat now;
            if (fs_.lstat(path_, &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
                fd_ = fd;
            } else {
                fs_.close(fd);  // replaced while we waited: the lock must be on what the name holds
            }
        }
    }
    ~CacheLock() {
        if (fd_ >= 0) fs_.close(fd_);
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    /// Waits until `fd` holds the lock, for as long as another holds it (the kernel frees it
    /// when that process ends); false when the file cannot be locked at all.
    /// The log says at once that the start waits, and for whom.
    bool waitForLock(int fd, const std::string& root) {
        auto pause = std::chrono::milliseconds(1);
        bool said = false;
        while (fs_.lockExclusive(fd) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            if (errno == EWOULDBLOCK && !said) {
                said = true;
                engine::log(
                    "resource cache: another copy of the game is unpacking into %s; waiting "
                    "for it",
                    root.c_str());
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        return true;
    }

    engine::FileSystem& fs_;
    std::string path_;
    int fd_ = -1;
};

std::string stampText(const Manifest& manifest) {
    return std::string(kStampHeader) + manifest.digest + "\n";
}

/// What a cache folder holds of an archive.
struct CacheCheck {
    bool stamped = false;                      ///< the stamp names this archive's manifest
    std::vector<const ManifestItem*> damaged;  ///< listed files missing or not as listed
    bool holds() const { return stamped && damaged.empty(); }
};

/// Reads the stamp and checks every listed file: a regular file of its size and its digest, so
/// a file damaged in place at the same size is found as well as a missing one.
CacheCheck checkCache(CacheTree& tree, const Manifest& manifest) {
    CacheCheck check;
    engine::FileSystem& fs = tree.fs();
    struct stat st;
    const int stamp = openRegular(fs, tree.path(kCacheStampName), st);
    if (stamp < 0) return check;
    const std::string expected = stampText(manifest);
    std::string found;
    const bool read =
        engine::readToEnd(fs, stamp, found, expected.size() + 1) == engine::ReadEnd::Done;
    fs.close(stamp);
    if (!read || found != expected) return check;
    check.stamped = true;
    // The digests cost the start a read of the whole cache (some 9 MiB): a few threads share it.
    std::vector<const ManifestItem*> present;
    for (const ManifestItem& item : manifest.items) {
        if (tree.folder(splitName(item.name).first, false, nullptr)) {
            present.push_back(&item);
        } else {
            check.damaged.push_back(&item);
        }
    }
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::vector<const ManifestItem*>> bad(threads);
    auto part = [&](size_t t) {
        for (size_t i = t; i < present.size(); i += threads) {
            const ManifestItem& item = *present[i];
            if (!fileMatches(fs, tree.path(item.name), item.size, item.digest))
                bad[t].push_back(&item);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(part, t);
    part(0);
    for (std::thread& helper : helpers) helper.join();
    for (const auto& damaged : bad)
        check.damaged.insert(check.damaged.end(), damaged.begin(), damaged.end());
    return check;
}

bool packArchive(const std::vector<const ArchiveEntry*>& list, const std::string& archivePath,
                 const std::string& credential, std::string* error) {
    const std::optional<ArchiveKeys> keys = deriveKeys(credential);
    if (!keys) {
        setError(error, "cannot derive the archive's keys");
        return false;
    }
    std::vector<std::string> sealed;
    sealed.reserve(list.size());
    for (const ArchiveEntry* e : list) {
        std::optional<std::string> bytes = seal(*keys, e->name, e->bytes);
        if (!bytes) {
            setError(error, "cannot encrypt " + e->name);
            return false;
        }
        sealed.push_back(std::move(*bytes));
    }
    const std::string temporary = archivePath + ".tmp";
    int code = 0;
    ArchiveHandle archive(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        zip_error_t zerr;
        zip_error_init_with_code(&zerr, code);
        setError(error, "cannot create " + temporary + ": " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return false;
    }
    if (zip_set_archive_comment(archive.get(), kFormatMark.data(),
                                static_cast<zip_uint16_t>(kFormatMark.size())) != 0) {
        setError(error, std::string("cannot mark the archive: ") + zip_strerror(archive.get()));
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const ArchiveEntry* e = list[i];
        // libzip reads the buffer at close time; the sealed bytes outlive the archive handle.
        zip_source_t* src = zip_source_buffer(archive.get(), sealed[i].data(), sealed[i].size(), 0);
        const zip_int64_t index =
            src ? zip_file_add(archive.get(), e->name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (src) zip_source_free(src);
            setError(error, "cannot add " + e->name + ": " + zip_strerror(archive.get()));
            return false;
        }
        // Sealed bytes do not compress; the time is fixed, so that one content gives one archive.
        const auto idx = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), idx, ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_dostime(archive.get(), idx, kEntryDosTime, kEntryDosDate, 0) != 0) {
            setError(error, "cannot add " + e->name + ": " + zip_strerror(archive.get()));
            return false;
        }
    }
    if (zip_close(archive.get()) != 0) {
        setError(error, std::string("cannot write the archive: ") + zip_strerror(archive.get()));
        return false;
    }
    archive.release();
    std::error_code ec;
    fs::rename(temporary, archivePath, ec);
    if (ec) {
        setError(error, "cannot replace " + archivePath);
        return false;
    }
    return true;
}

}  // namespace

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\') return false;
    }
    // "C:..." is absolute on the systems that have drive letters.
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::vector<ArchiveEntry>> readResourceArchive(std::string_view bytes,
                                                             const std::string& credential,
                                                             std::string* error) {
    std::optional<CheckedArchive> archive = CheckedArchive::open(bytes, credential, error);
    if (!archive) return std::nullopt;
    return archive->readContent(error);
}

bool unpackResourceArchive(const std::string& archivePath, const std::string& credential,
                           const std::string& cacheDir, std::string* error, UnpackReport* report,
                           engine::Storage* storageIn) {
    engine::Storage& storage = storageIn ? *storageIn : engine::Storage::current();
    UnpackReport unused;
    UnpackReport& out = report ? *report : unused;
    out = {};
    std::optional<CheckedArchive> archive =
        CheckedArchive::openFile(archivePath, credential, error);
    if (!archive) return false;

    // A cache that holds this archive already is used as it is: nothing is written, so a
    // read-only or full data folder still plays. The folder itself may be a link the player
    // made; what lies inside it is never followed.
    const Manifest& manifest = archive->manifest();
    engine::FileSystem& files = storage.fileSystem();
    CacheTree tree(files, cacheDir);
    if (checkCache(tree, manifest).holds()) {
        out.alreadyUnpacked = true;
        return true;
    }
    // Every file is decrypted and checked before the first byte is written.
    std::optional<std::vector<ArchiveEntry>> entries = archive->readContent(error);
    if (!entries) return false;

    // Made 0700, as every folder of ours: nobody else can plant files in it.
    struct stat st;
    if (!storage.replace().makeFolders(cacheDir) || files.stat(cacheDir, &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        out.writeErrno = errno;
        setError(error, "cache folder cannot be made: " + cacheDir + ": " + errnoText());
        return false;
    }
    const CacheLock lock(storage, cacheDir);
    // Another copy of the game may have finished the same unpack while this one waited.
    const CacheCheck check = checkCache(tree, manifest);
    if (check.holds()) {
        out.alreadyUnpacked = true;
        return true;
    }
    CacheWriter writer(storage, tree, &out.writeErrno);
    if (check.stamped) {
        // This archive's cache with files damaged or lost since: only those are written again,
        // and the stamp, still true of every other file, stays.
        std::map<std::string_view, const ArchiveEntry*> byName;
        for (const ArchiveEntry& entry : *entries) byName.emplace(entry.name, &entry);
        for (const ManifestItem* item : check.damaged) {
            const ArchiveEntry* entry = byName.at(item->name);
            if (!writer.write(entry->name, entry->bytes, false, error)) return false;
            ++out.filesRepaired;
        }
        out.setAside = tree.setAsideCount();
        return writer.syncAll(error);
    }
    // Until the new stamp is written last, the cache names no archive at all. Anything else at
    // its name (a folder, a link) is set aside.
    struct stat stampStat;
    const std::string stamp = tree.path(kCacheStampName);
    const bool stampIsFile = files.lstat(stamp, &stampStat) != 0 || S_ISREG(stampStat.st_mode);
    if ((stampIsFile ? files.unlink(stamp) != 0 && errno != ENOENT
                     : !setAside(files, stamp, tree.setAsideCounter()))) {
        out.writeErrno = errno;
        setError(error,
                 "cannot write the cache: " + tree.path(kCacheStampName) + ": " + errnoText());
        return false;
    }
    if (lock.held()) out.staleRemoved = removeStaleTemporaries(tree, manifest);
    for (const ArchiveEntry& entry : *entries) {
        if (!writer.write(entry.name, entry.bytes, false, error)) {
            writer.removeWritten();
            return false;
        }
        ++out.filesWritten;
    }
    // The stamp vouches for the files: they, and their names, are on the medium before it is
    // written, and it is on the medium before the game is told.
    if (!writer.syncAll(error) ||
        !writer.write(kCacheStampName, stampText(manifest), true, error) ||
        !writer.syncFolders(error)) {
        writer.removeWritten();
        out.filesWritten = 0;
        return false;
    }
    out.setAside = tree.setAsideCount();
    return true;
}

std::optional<std::vector<ManifestItem>> parseManifest(std::string_view text, std::string* error) {
    std::optional<Manifest> manifest = parseManifestWithDigest(text, error);
    if (!manifest) return std::nullopt;
    return std::move(manifest->items);
}

std::string manifestFor(const std::vector<ArchiveEntry>& entries) {
    std::vector<const ArchiveEntry*> sorted;
    for (const ArchiveEntry& e : entries) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(),
              [](const ArchiveEntry* a, const ArchiveEntry* b) { return a->name < b->name; });
    std::string text(kManifestHeader);
    for (const ArchiveEntry* e : sorted) {
        text +=
            Sha256::hex(e->bytes) + " " + std::to_string(e->bytes.size()) + " " + e->name + "\n";
    }
    return text;
}

bool packEntriesAsGiven(const std::vector<ArchiveEntry>& entries, const std::string& archivePath,
                        const std::string& credential, std::string* error) {
    std::vector<const ArchiveEntry*> list;
    for (const ArchiveEntry& e : entries) list.push_back(&e);
    return packArchive(list, archivePath, credential, error);
}

bool packResourceArchive(const std::vector<ArchiveEntry>& entries, const std::string& archivePath,
                         const std::string& credential, std::string* error) {
    if (entries.empty()) {
        setError(error, "no content to pack");
        return false;
    }
    std::vector<std::string> seen;
    for (const ArchiveEntry& e : entries) {
        if (!isContentName(e.name)) {
            setError(error, "cannot pack a file named '" + e.name + "'");
            return false;
        }
        seen.push_back(e.name);
    }
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) {
        setError(error, "two files of one name to pack");
        return false;
    }
    // The manifest goes first, so that a reader meets it before the files it vouches for.
    const ArchiveEntry manifest{kManifestName, manifestFor(entries)};
    std::vector<const ArchiveEntry*> list{&manifest};
    for (const ArchiveEntry& e : entries) list.push_back(&e);
    return packArchive(list, archivePath, credential, error);
}

bool packResourceArchive(const std::string& contentDir, const std::string& archivePath,
                         const std::string& credential, std::string* error) {
    std::vector<ArchiveEntry> entries;
    std::error_code ec;
    const fs::path root(contentDir);
    if (fs::is_directory(root, ec)) {
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            ArchiveEntry entry{fs::relative(it->path(), root, ec).generic_string(), {}};
            if (!readWholeFile(it->path(), &entry.bytes)) {
                setError(error, "cannot read " + it->path().string());
                return false;
            }
            entries.push_back(std::move(entry));
        }
        if (ec) {
            setError(error, "cannot list " + contentDir);
            return false;
        }
    }
    if (entries.empty()) {
        setError(error, "no content to pack in " + contentDir);
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
    return packResourceArchive(entries, archivePath, credential, error);
}

}  // namespace desktop
