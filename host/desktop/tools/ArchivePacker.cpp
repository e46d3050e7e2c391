#include "host/desktop/tools/ArchivePacker.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "host/desktop/ArchiveReader.h"
#include "host/desktop/ArchiveSeal.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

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
