// The desktop resource archive: the built content packed into a zip whose every file is
// AES-256 encrypted with the build's archive credential, with a manifest (every file's name,
// size and SHA-256) encrypted beside them, and its unpacking into the cache folder. The
// archive is outside input when it is read: it must hold exactly the files its manifest lists,
// every entry is checked before anything is written, and a bad archive writes nothing.
//
// The cache folder is ours but may lie where others could write: every file goes in through
// the storage's one atomic-write path (a temporary created exclusively, never through a link,
// synced, then put in place); a stamp holding the manifest's digest is written last, once the
// files are on the medium, so a cache that already holds this archive's content (every file's
// size and digest) is used as it is and its files never rewritten, and one damaged since is
// repaired. The stamp also records each file's size, inode and change time, so that a later
// start hashes only the files whose record no longer fits (docs/content-archive.md).
//
// The rooms: the manifest (ArchiveManifest.*), the sealed entries (ArchiveSeal.*), the reader
// (ArchiveReader.*), the cache unpack (ArchiveUnpack.cpp: tree, writer, check, stamp, lock) and
// the packer beside the build tool (tools/ArchivePacker.*).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/ArchiveManifest.h"

namespace engine {
class Storage;
}

namespace desktop {

/// In the cache folder: the digest of the manifest of the archive last unpacked there whole.
inline constexpr const char* kCacheStampName = ".melvane-cache";
/// In the cache folder: held (flock) while one process checks or unpacks it.
inline constexpr const char* kCacheLockName = ".melvane-unpack.lock";
/// Largest total of unpacked bytes accepted (the entries are held in memory before writing).
inline constexpr uint64_t kMaxUnpackedBytes = 512ull * 1024 * 1024;

/// Reads and decrypts every entry of the archive held in `bytes` and checks them against its
/// manifest. Nothing, with a one-line reason in `error`, when the archive is damaged, an entry
/// is not encrypted, the credential does not open it, an entry name is unsafe, the content is
/// too large, the manifest is absent or malformed, lists no file, or a file is missing, extra
/// or different from what it lists. The manifest itself is not among the entries returned.
std::optional<std::vector<ArchiveEntry>> readResourceArchive(std::string_view bytes,
                                                             const std::string& credential,
                                                             std::string* error);

struct UnpackReport {
    /// The cache already held this archive's content: nothing was written.
    bool alreadyUnpacked = false;
    size_t filesWritten = 0;
    /// Temporary files of an unpack that never finished, removed.
    size_t staleRemoved = 0;
    /// Files of this archive's cache found damaged or missing (by size or digest) and written
    /// again from the archive.
    size_t filesRepaired = 0;
    /// Cached files whose digest was checked (read whole): those whose size, inode or change
    /// time differ from the stamp's record of them, or every file without such a stamp.
    size_t filesHashed = 0;
    /// Things in the way at a listed name (a folder, a link, a fifo) moved aside to a free name.
    size_t setAside = 0;
    /// When the cache could not be written: the errno of the write that failed (ENOSPC for a
    /// full file system, EROFS, ...); 0 when it was written or the archive was at fault.
    int writeErrno = 0;
};

/// Makes `cacheDir` (created 0700 when missing) hold the content of the archive file. When its
/// stamp and files (sizes and digests; a file still as the stamp recorded it is not hashed)
/// already match the manifest no file is written (only the stamp, when a file had to be hashed
/// and was sound, so that the next start need not hash it again, when it can be); when the
/// stamp matches but some files do not, only those are written again (a repair); else every
/// file is checked in memory and written through the storage's atomic replace (synced), their
/// folders synced, then the stamp (synced). False, with the reason in `error`, when the archive
/// cannot be read (nothing written) or the cache cannot be written (what this unpack wrote is
/// removed again). `storage`: the session's (nullptr: the current one).
bool unpackResourceArchive(const std::string& archivePath, const std::string& credential,
                           const std::string& cacheDir, std::string* error,
                           UnpackReport* report = nullptr, engine::Storage* storage = nullptr);

}  // namespace desktop
