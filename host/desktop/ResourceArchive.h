// The desktop resource archive: the built content packed into a zip whose every file is
// AES-256 encrypted with the build's archive credential, and its unpacking into the cache
// folder. The archive is outside input when it is read: every entry is checked before anything
// is written, and a bad archive writes nothing.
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

/// Written when there is no content at all, so that an archive always exists to be opened.
inline constexpr const char* kArchiveMarkerName = ".melvane-archive";
/// Largest total of unpacked bytes accepted (the entries are held in memory before writing).
inline constexpr uint64_t kMaxUnpackedBytes = 512ull * 1024 * 1024;

/// True for a relative path that stays inside the folder it is unpacked into: not empty, not
/// absolute, no ".." part, no backslash, drive letter or control character.
bool isSafeEntryName(std::string_view name);

/// Reads and decrypts every entry of the archive held in `bytes`. Nothing, with a one-line
/// reason in `error`, when the archive is damaged, an entry is not encrypted, the credential
/// does not open it, an entry name is unsafe or the content is too large. Directory entries
/// are left out.
std::optional<std::vector<ArchiveEntry>> readResourceArchive(std::string_view bytes,
                                                             const std::string& credential,
                                                             std::string* error);

/// Unpacks the archive file into `cacheDir` (created when missing). Each file is written under
/// a temporary name and renamed into place. False, with the reason in `error`, when the
/// archive cannot be read (nothing written) or a file cannot be written.
bool unpackResourceArchive(const std::string& archivePath, const std::string& credential,
                           const std::string& cacheDir, std::string* error);

/// Packs every regular file under `contentDir` (in name order; a missing folder packs only the
/// marker) into an encrypted archive at `archivePath`, replacing it as a whole.
bool packResourceArchive(const std::string& contentDir, const std::string& archivePath,
                         const std::string& credential, std::string* error);

/// Packs from already loaded entries (tests build their archives with it).
bool packResourceArchive(const std::vector<ArchiveEntry>& entries, const std::string& archivePath,
                         const std::string& credential, std::string* error);

}  // namespace desktop
