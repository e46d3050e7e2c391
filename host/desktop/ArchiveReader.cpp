/*
 * Opens an archive in two stages, so that its contents can be checked without holding every file
 * in memory. Both ways in, from memory and from a file, build a libzip source and hand it to
 * fromSource, which checks the zip directory, derives the keys, decrypts the manifest and compares
 * the two. A CheckedArchive exists for callers only once all that has passed. readContent then
 * decrypts the listed files through readEntry, using the keys, manifest and name index that
 * fromSource left in the object.
 */
#include "host/desktop/ArchiveReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "host/desktop/ResourceArchive.h"
#include "host/desktop/Sha256.h"

namespace desktop {

// Returns a copy, because libzip's string belongs to the error object and does not outlive
// zip_error_fini. Callers therefore build their message before they call that.
std::string zipErrorText(zip_error_t* err) {
    return zip_error_strerror(err);
}

std::optional<CheckedArchive> CheckedArchive::open(std::string_view bytes,
                                                   const std::string& credential,
                                                   std::string* error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 tells libzip not to free the buffer. It reads from the caller's bytes without copying
    // them, so they must outlive the CheckedArchive, including later readContent calls.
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
    // The check is made on the open descriptor, so it describes the very file that will be read.
    // It is needed because fopen can succeed on a folder when reading.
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
        // No source was made, so the file is still ours to close; past this point closing it here
        // would close it twice.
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
    // ZIP_CHECKCONS makes libzip run its stricter consistency checks on the zip's structure while
    // opening.
    result.archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!result.archive_) {
        // libzip takes the source over only when the open succeeds, so on failure it must be freed
        // here to keep the promise that fromSource takes it in either case.
        zip_source_free(source);
        setError(error, "resource archive is damaged: " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_error_fini(&zerr);

    const zip_int64_t count = zip_get_num_entries(result.archive_.get(), 0);
    // Each entry's size without the seal, by name. It is filled together with indexOf_, so a name
    // found in one is in the other.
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
        // This cannot wrap, since entries smaller than the seal were refused above. An entry
        // stored at 1028 bytes holds a 1000-byte file, and one of 28 bytes holds an empty file.
        st.size -= kSealBytes;  // the file's own size
        // Compared with the room that is left rather than by adding, so a huge claimed size cannot
        // overflow the sum. total never exceeds the limit, which keeps the subtraction valid.
        if (st.size > kMaxUnpackedBytes - total) {
            setError(error, "resource archive: content too large");
            return std::nullopt;
        }
        total += st.size;
        // The manifest refers to files by name alone, so a name has to lead to exactly one entry.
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
    // Checked before reading, because the whole manifest is held in memory as text.
    if (manifestSize > kMaxManifestBytes) {
        setError(error, "resource archive: its manifest is malformed (too large)");
        return std::nullopt;
    }
    // The first use of the keys: a wrong credential shows up here, before any content is read.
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
    // Every listed item was found above and the listed names are distinct, so the counts can
    // differ only by unlisted entries; the 1 is the manifest itself. With 3 items, 4 entries
    // agree, and a fifth makes the loop below look for the name to report.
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
    // At most 1 MiB is reserved up front; a longer entry grows the string as its data arrives.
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
        // Tested before appending, so the buffer never grows past the expected size.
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
    // The name is part of what the tag authenticates, so an entry moved to another name fails just
    // as a wrong credential does. The failure does not tell which it was, hence the wording of the
    // message.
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

// All or nothing: one bad entry discards those already read. The result follows the manifest's
// order, not the zip's, and holds every file in memory at once.
std::optional<std::vector<ArchiveEntry>> CheckedArchive::readContent(std::string* error) {
    std::vector<ArchiveEntry> entries;
    entries.reserve(manifest_.items.size());
    for (const ManifestItem& item : manifest_.items) {
        std::optional<std::string> bytes =
            readEntry(indexOf_.at(item.name), item.name, item.size, error);
        if (!bytes) return std::nullopt;
        // The tag proves only that the file was sealed under these keys and this name. The digest
        // ties it to this manifest: a same-sized file of that name from another archive with the
        // same credential would unseal, but is refused here.
        if (Sha256::hex(*bytes) != item.digest) {
            setError(error, "resource archive: " + item.name + " differs from its manifest");
            return std::nullopt;
        }
        entries.push_back({item.name, std::move(*bytes)});
    }
    return entries;
}
std::optional<std::vector<ArchiveEntry>> readResourceArchive(std::string_view bytes,
                                                             const std::string& credential,
                                                             std::string* error) {
    // The archive reads from bytes, which the caller keeps alive for the length of this call.
    std::optional<CheckedArchive> archive = CheckedArchive::open(bytes, credential, error);
    if (!archive) return std::nullopt;
    return archive->readContent(error);
}

}  // namespace desktop
