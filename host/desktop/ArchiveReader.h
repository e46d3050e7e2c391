// Reading the resource archive: libzip's directory checked against the decrypted manifest,
// then each sealed entry opened and checked against its line when asked for.
#pragma once

#include <zip.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/ArchiveManifest.h"
#include "host/desktop/ArchiveSeal.h"

namespace desktop {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;
using FileHandle = std::unique_ptr<zip_file_t, FileCloser>;

std::string zipErrorText(zip_error_t* err);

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

}  // namespace desktop
