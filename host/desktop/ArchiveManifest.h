// The resource archive's manifest: every content file's name, size and SHA-256, in one text
// the archive carries encrypted beside the files.
//   melvane manifest 1
//   <64 lowercase hex digits of SHA-256> <size in bytes> <name>
//   ...
// One line per content file, names in strictly ascending byte order, every line ending in '\n'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

/// One file of the archive. `name` uses '/' and is relative to the cache folder.
struct ArchiveEntry {
    std::string name;
    std::string bytes;
};

/// The manifest entry inside the archive; no content file may have this name.
inline constexpr const char* kManifestName = ".melvane-manifest";

/// One line of a manifest: a content file's name, size in bytes and SHA-256 (lowercase hex).
struct ManifestItem {
    std::string name;
    uint64_t size = 0;
    std::string digest;
};

/// A parsed manifest with the digest that names it.
struct Manifest {
    std::vector<ManifestItem> items;
    /// SHA-256 of the manifest text: names this archive's content as a whole.
    std::string digest;
};

/// Far above any real manifest (a line per file), far below what would hurt to hold.
inline constexpr uint64_t kMaxManifestBytes = 4u << 20;

/// True for a relative path that stays inside the folder it is unpacked into: not empty, not
/// absolute, no ".." part, no backslash, drive letter or control character.
bool isSafeEntryName(std::string_view name);

/// A name a content file may have: a safe name of a file (not a folder), not the manifest's.
bool isContentName(std::string_view name);

/// The lines of a manifest's text; nothing, with the reason, when it is malformed (another
/// header, a bad line, names unsafe or not in strictly ascending order, no line at all).
std::optional<std::vector<ManifestItem>> parseManifest(std::string_view text, std::string* error);

/// The same, with the digest of the text.
std::optional<Manifest> parseManifestWithDigest(std::string_view text, std::string* error);

/// The manifest text for `entries`, as the packer stores it.
std::string manifestFor(const std::vector<ArchiveEntry>& entries);

/// Puts `text` in `*error` when asked for one.
inline void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace desktop
