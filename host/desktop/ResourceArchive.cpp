#include "host/desktop/ResourceArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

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

// Fixed time stamp, so that two packs of the same content differ only in their salts.
constexpr time_t kEntryTime = 1577836800;  // 2020-01-01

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
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::vector<ArchiveEntry>> readResourceArchive(std::string_view bytes,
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
    ArchiveHandle archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!archive) {
        zip_source_free(source);
        setError(error, "resource archive is damaged: " + zipErrorText(&zerr));
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_error_fini(&zerr);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<ArchiveEntry> entries;
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            setError(error, "resource archive is damaged: entry " + std::to_string(i));
            return std::nullopt;
        }
        const std::string_view name = st.name;
        if (!isSafeEntryName(name)) {
            setError(error, "resource archive: entry " + std::to_string(i) +
                                " would be written outside the cache folder");
            return std::nullopt;
        }
        if (name.back() == '/') continue;
        if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method != ZIP_EM_AES_256) {
            setError(error, "resource archive: entry " + std::to_string(i) + " is not encrypted");
            return std::nullopt;
        }
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxUnpackedBytes - total) {
            setError(error, "resource archive: content too large");
            return std::nullopt;
        }
        FileHandle file(zip_fopen_index_encrypted(archive.get(), index, 0, credential.c_str()));
        if (!file) {
            zip_error_t* ferr = zip_get_error(archive.get());
            const bool wrong = zip_error_code_zip(ferr) == ZIP_ER_WRONGPASSWD;
            setError(error, wrong ? std::string("resource archive: the credential does not open it")
                                  : "resource archive: " + zipErrorText(ferr));
            return std::nullopt;
        }
        // The sizes in the archive are outside input: memory grows with what is really read,
        // never with what a header claims.
        ArchiveEntry entry{std::string(name), {}};
        entry.bytes.reserve(static_cast<size_t>(std::min<zip_uint64_t>(st.size, 1u << 20)));
        for (;;) {
            char chunk[65536];
            const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
            if (n < 0) {
                zip_error_t* ferr = zip_file_get_error(file.get());
                const bool wrong = zip_error_code_zip(ferr) == ZIP_ER_WRONGPASSWD ||
                                   zip_error_code_zip(ferr) == ZIP_ER_CRC;
                setError(error, wrong ? std::string("resource archive: the credential does not "
                                                    "open it, or the archive is damaged")
                                      : "resource archive is damaged: " + zipErrorText(ferr));
                return std::nullopt;
            }
            if (n == 0) break;
            if (entry.bytes.size() + static_cast<size_t>(n) > st.size) {
                setError(error, "resource archive is damaged: entry " + std::to_string(i) +
                                    " is longer than it says");
                return std::nullopt;
            }
            entry.bytes.append(chunk, static_cast<size_t>(n));
        }
        if (entry.bytes.size() != st.size) {
            setError(error, "resource archive is damaged: entry " + std::to_string(i) +
                                " is shorter than it says");
            return std::nullopt;
        }
        total += st.size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool unpackResourceArchive(const std::string& archivePath, const std::string& credential,
                           const std::string& cacheDir, std::string* error) {
    std::string bytes;
    if (!readWholeFile(archivePath, &bytes)) {
        setError(error, "resource archive cannot be read: " + archivePath);
        return false;
    }
    auto entries = readResourceArchive(bytes, credential, error);
    if (!entries) return false;

    std::error_code ec;
    const fs::path root(cacheDir);
    fs::create_directories(root, ec);
    if (ec) {
        setError(error, "cache folder cannot be made: " + cacheDir);
        return false;
    }
    for (const ArchiveEntry& entry : *entries) {
        const fs::path target = root / fs::path(entry.name);
        fs::create_directories(target.parent_path(), ec);
        fs::path part = target;
        part += ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(entry.bytes.data(), static_cast<std::streamsize>(entry.bytes.size()));
            if (!out) {
                setError(error, "cannot write " + target.string());
                fs::remove(part, ec);
                return false;
            }
        }
        fs::rename(part, target, ec);
        if (ec) {
            setError(error, "cannot write " + target.string());
            fs::remove(part, ec);
            return false;
        }
    }
    return true;
}

bool packResourceArchive(const std::vector<ArchiveEntry>& entries, const std::string& archivePath,
                         const std::string& credential, std::string* error) {
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        setError(error, "libzip cannot write AES-256 archives here");
        return false;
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
    std::vector<const ArchiveEntry*> list;
    for (const ArchiveEntry& e : entries) list.push_back(&e);
    ArchiveEntry marker{kArchiveMarkerName, "melvane resources\n"};
    if (list.empty()) list.push_back(&marker);
    for (const ArchiveEntry* e : list) {
        // libzip reads the buffer at close time; the entries outlive the archive handle.
        zip_source_t* src = zip_source_buffer(archive.get(), e->bytes.data(), e->bytes.size(), 0);
        const zip_int64_t index =
            src ? zip_file_add(archive.get(), e->name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (src) zip_source_free(src);
            setError(error, "cannot add " + e->name + ": " + zip_strerror(archive.get()));
            return false;
        }
        const auto idx = static_cast<zip_uint64_t>(index);
        if (zip_file_set_encryption(archive.get(), idx, ZIP_EM_AES_256, credential.c_str()) != 0 ||
            zip_file_set_mtime(archive.get(), idx, kEntryTime, 0) != 0) {
            setError(error, "cannot encrypt " + e->name + ": " + zip_strerror(archive.get()));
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
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
    return packResourceArchive(entries, archivePath, credential, error);
}

}  // namespace desktop
