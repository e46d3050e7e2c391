/*
 * Turns named byte strings, given directly or read from a folder, into one zip whose entries are
 * each sealed under keys derived from the credential. The folder overload of packResourceArchive
 * loads and sorts the files and passes them to the entry overload, which checks the names and adds
 * the manifest; packEntriesAsGiven does neither. Both routes meet in packArchive, which seals the
 * entries, builds the zip in memory and reads it back. Only then does writeBuildOutput touch the
 * target path, so an earlier failure leaves an existing archive as it was. The public functions
 * return false with the reason in error.
 */
#include "host/desktop/tools/ArchivePacker.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "engine/storage/AtomicReplace.h"
#include "engine/storage/FileSystem.h"
#include "host/desktop/ArchiveReader.h"
#include "host/desktop/ArchiveSeal.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// An empty file is a success with an empty string; false means only that the caller must word the
// error, since no reason is given here.
bool readWholeFile(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// zip_source_free drops one reference rather than destroying outright, so a handle can share a
// source with an open archive.
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

/// Everything a written source holds.
bool readSource(zip_source_t* source, std::string& bytes) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The size has to be known before the read, so a source that cannot report one is refused.
    if (zip_source_stat(source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        zip_source_open(source) != 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(st.size));
    // One call must deliver everything: a short count and the -1 of a failed read both differ from
    // the expected size and give false.
    const zip_int64_t n = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    return n == static_cast<zip_int64_t>(bytes.size());
}

// A fixed time stamp in the zip's own form (2020-01-01 00:00), so that two packs of the same
// content give the same archive in any time zone.
constexpr zip_uint16_t kEntryDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
// The date above holds years since 1980, month and day in 7, 4 and 5 bits: 40 << 9 is 20480, plus
// 32 for January and 1 for the day, gives 20513. Zero here is midnight.
constexpr zip_uint16_t kEntryDosTime = 0;

bool packArchive(const std::vector<const ArchiveEntry*>& list, const std::string& archivePath,
                 const std::string& credential, std::string* error) {
    // Derived once and shared by every entry of the archive.
    const std::optional<ArchiveKeys> keys = deriveKeys(credential);
    if (!keys) {
        setError(error, "cannot derive the archive's keys");
        return false;
    }
    // Declared before the archive handle, so it is destroyed after it on every return. It is also
    // complete before the zip loop takes pointers into its strings; growing it later could move
    // them.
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
    // Built in memory, then written whole through the atomic replace.
    zip_error_t zerr;
    zip_error_init(&zerr);
    // A null pointer and zero length make an empty source that libzip grows as it writes.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (!buffer) {
        setError(error, "cannot make the archive: " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return false;
    }
    // The new source has one reference, owned here, and the next line adds a second. A successful
    // open hands that second one to the archive, which drops it when closed or discarded.
    const SourceHandle kept(buffer);
    zip_source_keep(buffer);  // the bytes are read from it once the archive is closed
    ArchiveHandle archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &zerr));
    if (!archive) {
        // A failed open takes no ownership, so the extra reference is dropped here and the first
        // one by kept.
        zip_source_free(buffer);
        setError(error, "cannot make the archive: " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return false;
    }
    zip_error_fini(&zerr);
    if (zip_set_archive_comment(archive.get(), kFormatMark.data(),
                                static_cast<zip_uint16_t>(kFormatMark.size())) != 0) {
        setError(error, std::string("cannot mark the archive: ") + zip_strerror(archive.get()));
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const ArchiveEntry* e = list[i];
        // libzip reads the buffer at close time; the sealed bytes outlive the archive handle.
        zip_source_t* src = zip_source_buffer(archive.get(), sealed[i].data(), sealed[i].size(), 0);
        // A successful add makes the archive the owner of src; a failed one leaves it with the
        // caller. Without the overwrite flag libzip refuses a name already present, so duplicates
        // given to packEntriesAsGiven fail here.
        const zip_int64_t index =
            src ? zip_file_add(archive.get(), e->name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (src) zip_source_free(src);
            setError(error, "cannot add " + e->name + ": " + zip_strerror(archive.get()));
            return false;
        }
        // Sealed bytes do not compress; the time is fixed, so that one content gives one archive.
        const auto idx = static_cast<zip_uint64_t>(index);
        // From here src belongs to the archive, so this failure path must not free it.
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
    // A successful zip_close has already freed the archive, so the handle must let go without
    // running its deleter. After a failed close the archive still exists and stays with the
    // handle.
    archive.release();
    std::string bytes;
    if (!readSource(buffer, bytes)) {
        setError(error, "cannot write the archive: " + zipErrorText(zip_source_error(buffer)));
        return false;
    }
    return writeBuildOutput(archivePath, bytes, error);
}

}  // namespace

bool writeBuildOutput(const std::string& path, std::string_view bytes, std::string* error) {
    // The plain POSIX file system: a build output belongs to no session's data folder or cache.
    engine::FileSystem& files = engine::realFileSystem();
    engine::AtomicReplace replace(files);
    // "out/game.zip" splits into "out" and "game.zip"; a bare "game.zip" gets the folder ".", so
    // the temporary is made beside the target.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string named = dir + "/" + leaf;
    // If no temporary can be created, put stays Failed and this word appears in the message as the
    // step that failed.
    const char* step = "create";
    const engine::ExclusiveFile tmp = replace.createExclusive(dir, leaf);
    engine::PutInPlace put = engine::PutInPlace::Failed;
    if (tmp.fd >= 0) {
        // Not one of the player's files: readable as any file the build makes (others run the
        // build's programs), 0666 less the umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The umask can be read only by setting it, hence the two calls above that clear and
        // restore it. With a umask of 022 the mode becomes 0644.
        files.fchmod(tmp.fd, 0666 & ~mask);
        put = replace.writeInPlace(tmp, bytes, named, true, step);
    }
    if (put == engine::PutInPlace::Failed) {
        setError(error, "cannot write " + path + " (" + step + "): " + std::strerror(errno));
        return false;
    }
    // After a swap the temporary's name still exists and is removed. The result is not checked,
    // because the new bytes are already in place.
    if (put == engine::PutInPlace::Swapped) files.unlink(tmp.path);
    return true;
}

// Takes names, order and count as they come, without the checks of packResourceArchive.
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
    // Names are sorted in a copy, so the entries keep the caller's order in the archive. Sorting
    // brings equal names together: b, a, b becomes a, b, b, and the neighbours match.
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
    // The list holds pointers only; the manifest and entries both outlive the packArchive call.
    std::vector<const ArchiveEntry*> list{&manifest};
    for (const ArchiveEntry& e : entries) list.push_back(&e);
    return packArchive(list, archivePath, credential, error);
}

bool packResourceArchive(const std::string& contentDir, const std::string& archivePath,
                         const std::string& credential, std::string* error) {
    std::vector<ArchiveEntry> entries;
    std::error_code ec;
    const fs::path root(contentDir);
    // A missing folder skips the walk and is refused below by the same check as an empty one.
    if (fs::is_directory(root, ec)) {
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            // Names are relative to the root with forward slashes: content/img/a.png under content
            // becomes img/a.png.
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
    // Directory iteration has no defined order, so without this sort the same content could give
    // different archives. The comparison is by byte, which puts B.png before a.png.
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
    return packResourceArchive(entries, archivePath, credential, error);
}

}  // namespace desktop
