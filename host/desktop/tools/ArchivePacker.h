// Packing the resource archive, for the build tool beside it (and the tests that build their
// own archives): every content file sealed into a zip with the manifest first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/ArchiveManifest.h"

namespace desktop {

/// Packs every regular file under `contentDir` (in name order) into an encrypted archive at
/// `archivePath`, replacing it as a whole. A missing or empty folder is refused.
bool packResourceArchive(const std::string& contentDir, const std::string& archivePath,
                         const std::string& credential, std::string* error);

/// Packs from already loaded entries (tests build their archives with it).
bool packResourceArchive(const std::vector<ArchiveEntry>& entries, const std::string& archivePath,
                         const std::string& credential, std::string* error);

/// Packs exactly `entries`, encrypted, adding no manifest: for tests and fuzz seeds that need
/// an archive the packer would never make.
bool packEntriesAsGiven(const std::vector<ArchiveEntry>& entries, const std::string& archivePath,
                        const std::string& credential, std::string* error);

/// Puts `bytes` at `path` (a build output: the archive, its stamp) whole, through the atomic
/// replace over the plain POSIX file system: a temporary created exclusively in the same
/// folder, synced, then renamed. False with the reason when it cannot.
bool writeBuildOutput(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace desktop
