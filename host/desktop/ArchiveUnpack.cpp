#include "host/desktop/ResourceArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "engine/core/Log.h"
#include "engine/storage/AtomicReplace.h"
#include "engine/storage/LockFile.h"
#include "engine/storage/Storage.h"
#include "host/desktop/ArchiveReader.h"
#include "host/desktop/Sha256.h"

namespace desktop {
namespace {

// 3: the cache of a format-2 archive, with what each file looked like when last checked (its
// size, inode and change time), so that a later start hashes only what changed. A stamp of 2
// (the same archive without those records) is checked in full and stamped again; one of
// format 1 is unpacked again.
constexpr std::string_view kStampHeader = "melvane cache 3\n";
constexpr std::string_view kOldStampHeader = "melvane cache 2\n";

// ---- the cache folder -----------------------------------------------------------------------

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
bool setAside(engine::AtomicReplace& replace, const std::string& full, size_t* count) {
    std::string why;
    const std::string aside = replace.setAsideAs(
        full, [&](int n) { return full + ".set-aside-" + std::to_string(n); }, 1000, why);
    if (aside.empty()) return false;
    engine::log("resource cache: %s was in the way; moved to %s", full.c_str(), aside.c_str());
    if (count) ++*count;
    return true;
}

/// The folders of one cache, walked component by component from its root through the
/// storage's file-system seam without following a link: whatever lies in the cache folder,
/// nothing is written outside it. The root itself may be a link the player made.
class CacheTree {
public:
    CacheTree(engine::FileSystem& fs, engine::AtomicReplace& replace, std::string rootPath)
        : fs_(fs), replace_(replace), rootPath_(std::move(rootPath)) {}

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
            if (fs_.lstat(full, &st) == 0) setAside(replace_, full, &setAside_);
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
    engine::AtomicReplace& replace_;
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
size_t removeStaleTemporaries(engine::Storage& storage, CacheTree& tree, const Manifest& manifest) {
    std::map<std::string, std::vector<std::string>> leaves;  // folder -> the leaves it lists
    leaves[""].push_back(kCacheStampName);
    for (const ManifestItem& item : manifest.items) {
        const auto [parent, leaf] = splitName(item.name);
        leaves[parent].push_back(leaf);
    }
    size_t removed = 0;
    for (const auto& folder : leaves) {
        const std::string& relative = folder.first;
        const std::vector<std::string>& listed = folder.second;
        if (!tree.folder(relative, false, nullptr)) continue;
        removed += static_cast<size_t>(
            storage.replace().removeTemporaries(tree.path(relative), [&](std::string_view name) {
                return std::any_of(listed.begin(), listed.end(), [&](const std::string& leaf) {
                    return isTemporaryOf(name, leaf);
                });
            }));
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

/// True when `path` is a regular file of exactly `size` bytes of SHA-256 `digest`; `st` is
/// what the file opened was.
bool fileMatches(engine::FileSystem& fs, const std::string& path, uint64_t size,
                 const std::string& digest, struct stat& st) {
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
    return hash.finishHex() == digest;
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
            !setAside(storage_.replace(), full, tree_.setAsideCounter())) {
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
/// unpacks (the kernel lets go when the process dies), taken as every lock file of ours is (see
/// LockFile). A copy that finds the lock held waits for as long as it is held: only a live
/// process can hold it, and a slow unpack on a busy machine is no reason to run beside it.
/// Without a lock to be had (a folder that cannot be written and has no lock file, a name that
/// keeps changing) the unpack goes on unlocked: every file still goes in under a name of its own
/// and is put in place whole, so two unpacks of one archive cannot spoil each other; only stale
/// files are then left alone.
class CacheLock {
public:
    CacheLock(engine::Storage& storage, const std::string& root) : fs_(storage.fileSystem()) {
        engine::LockFile::Options options;
        options.wait = true;
        // The log says at once that the start waits, and for whom.
        options.onWait = [&root] {
            engine::log(
                "resource cache: another copy of the game is unpacking into %s; waiting for it",
                root.c_str());
        };
        engine::LockFile::Outcome outcome;
        std::string why;
        fd_ = engine::LockFile::take(storage, root + "/" + kCacheLockName, options, outcome, why);
    }
    ~CacheLock() {
        if (fd_ >= 0) fs_.close(fd_);
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    engine::FileSystem& fs_;
    int fd_ = -1;
};

/// What the stamp records of one file: "SIZE INODE CTIME-SECONDS CTIME-NANOSECONDS NAME". It is
/// only ever compared whole with the line the file gives now, never parsed.
std::string recordOf(const ManifestItem& item, const struct stat& st) {
    return std::to_string(static_cast<uint64_t>(st.st_size)) + " " +
           std::to_string(static_cast<uint64_t>(st.st_ino)) + " " +
           std::to_string(static_cast<int64_t>(st.st_ctim.tv_sec)) + " " +
           std::to_string(static_cast<int64_t>(st.st_ctim.tv_nsec)) + " " + item.name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

/// What a cache folder holds of an archive.
struct CacheCheck {
    bool stamped = false;                      ///< the stamp names this archive's manifest
    bool current = false;                      ///< ... and its records are all still true
    std::vector<const ManifestItem*> damaged;  ///< listed files missing or not as listed
    /// Per manifest item: what the file was when found as listed (st_nlink 0: not found so).
    std::vector<struct stat> good;
    size_t hashed = 0;
    bool holds() const { return stamped && damaged.empty(); }
};

/// Reads the stamp and checks the listed files. A file whose size, inode and change time are
/// what the stamp recorded is taken as it was; any other is checked in full (a regular file of
/// its size and its digest), so a file damaged in place at the same size is found as well as a
/// missing one: every write to a file moves its change time, and nothing of ours can set it
/// back. A file changed within the clock tick it was recorded in would keep its change time, so
/// a record is only trusted when the file changed strictly before the stamp was written.
CacheCheck checkCache(CacheTree& tree, const Manifest& manifest) {
    CacheCheck check;
    engine::FileSystem& fs = tree.fs();
    struct stat stampStat;
    const int stamp = openRegular(fs, tree.path(kCacheStampName), stampStat);
    if (stamp < 0) return check;
    const std::string head = std::string(kStampHeader) + manifest.digest + "\n";
    const std::string oldStamp = std::string(kOldStampHeader) + manifest.digest + "\n";
    size_t limit = head.size();
    for (const ManifestItem& item : manifest.items) limit += item.name.size() + 4 * 21;
    std::string found;
    const bool read = engine::readToEnd(fs, stamp, found, limit + 1) == engine::ReadEnd::Done;
    fs.close(stamp);
    if (!read) return check;
    std::vector<std::string_view> records;
    if (found.starts_with(head)) {
        std::string_view rest = std::string_view(found).substr(head.size());
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            if (end == std::string_view::npos) break;  // a cut last line matches nothing
            records.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
    } else if (found != oldStamp) {
        return check;
    }
    check.stamped = true;
    check.good.assign(manifest.items.size(), {});
    std::vector<size_t> toHash;
    for (size_t i = 0; i < manifest.items.size(); ++i) {
        const ManifestItem& item = manifest.items[i];
        if (!tree.folder(splitName(item.name).first, false, nullptr)) {
            check.damaged.push_back(&item);
            continue;
        }
        struct stat st;
        if (i < records.size() && fs.lstat(tree.path(item.name), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) == item.size &&
            earlier(st.st_ctim, stampStat.st_ctim) && records[i] == recordOf(item, st)) {
            check.good[i] = st;
        } else {
            toHash.push_back(i);
        }
    }
    // The digests cost a read of each file hashed (the whole cache is some 9 MiB): a few
    // threads share it.
    const size_t threads = std::max<size_t>(
        1, std::min<size_t>(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4),
                            toHash.size()));
    std::vector<std::vector<const ManifestItem*>> bad(threads);
    auto part = [&](size_t t) {
        for (size_t k = t; k < toHash.size(); k += threads) {
            const size_t i = toHash[k];
            const ManifestItem& item = manifest.items[i];
            struct stat st;
            if (fileMatches(fs, tree.path(item.name), item.size, item.digest, st)) {
                check.good[i] = st;
            } else {
                check.good[i].st_nlink = 0;
                bad[t].push_back(&item);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads && !toHash.empty(); ++t) helpers.emplace_back(part, t);
    if (!toHash.empty()) part(0);
    for (std::thread& helper : helpers) helper.join();
    for (const auto& damaged : bad)
        check.damaged.insert(check.damaged.end(), damaged.begin(), damaged.end());
    check.hashed = toHash.size();
    check.current = toHash.empty();
    return check;
}

/// The stamp for the cache as it is now: a record for each file known to be as listed (just
/// written from the checked archive, or found so by `check` and not changed since); a file
/// without one is hashed at the next start.
std::string stampText(CacheTree& tree, const Manifest& manifest, const CacheCheck* check,
                      const std::set<std::string>& written, struct timespec& latest) {
    std::string text = std::string(kStampHeader) + manifest.digest + "\n";
    latest = {};
    for (size_t i = 0; i < manifest.items.size(); ++i) {
        const ManifestItem& item = manifest.items[i];
        struct stat st;
        const bool known = written.count(item.name) ||
                           (check && i < check->good.size() && check->good[i].st_nlink != 0);
        if (known && tree.fs().lstat(tree.path(item.name), &st) == 0 && S_ISREG(st.st_mode) &&
            (written.count(item.name) || sameFile(st, check->good[i]))) {
            text += recordOf(item, st);
            if (earlier(latest, st.st_ctim)) latest = st.st_ctim;
        } else {
            text += "- " + item.name;  // matches no file: hashed next time
        }
        text += "\n";
    }
    return text;
}

/// Writes the stamp last, once the files it records are on the medium. The file system takes
/// change times from a coarse clock, so the stamp waits (a few milliseconds, only ever after
/// writing files) until that clock has passed the newest file's: its own change time then tells
/// that every record was taken after the last change it records.
bool writeStamp(CacheWriter& writer, CacheTree& tree, const Manifest& manifest,
                const CacheCheck* check, const std::set<std::string>& written, std::string* error) {
    struct timespec latest;
    const std::string text = stampText(tree, manifest, check, written, latest);
    for (int tries = 0; tries < 2000; ++tries) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (earlier(latest, now)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return writer.write(kCacheStampName, text, true, error);
}
}  // namespace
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
    CacheTree tree(files, storage.replace(), cacheDir);
    {
        const CacheCheck first = checkCache(tree, manifest);
        out.filesHashed += first.hashed;
        if (first.holds()) {
            out.alreadyUnpacked = true;
            // Files found as listed after a full hash (an old stamp, a file only touched) are
            // stamped again, so that the next start need not hash them; a cache that cannot be
            // written still plays.
            if (!first.current) {
                const CacheLock lock(storage, cacheDir);
                CacheWriter writer(storage, tree, nullptr);
                std::string ignored;
                if (lock.held() && writeStamp(writer, tree, manifest, &first, {}, &ignored)) {
                    writer.syncFolders(&ignored);
                }
            }
            return true;
        }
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
    out.filesHashed += check.hashed;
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
        std::set<std::string> repaired;
        for (const ManifestItem* item : check.damaged) {
            const ArchiveEntry* entry = byName.at(item->name);
            if (!writer.write(entry->name, entry->bytes, false, error)) return false;
            repaired.insert(entry->name);
            ++out.filesRepaired;
        }
        out.setAside = tree.setAsideCount();
        // The stamp records the repaired files as they are now (new inodes); should it not
        // be written, the old one still names the archive and they are hashed next time.
        if (!writer.syncAll(error)) return false;
        std::string ignored;
        if (writeStamp(writer, tree, manifest, &check, repaired, &ignored)) {
            writer.syncFolders(&ignored);
        }
        return true;
    }
    // Until the new stamp is written last, the cache names no archive at all. Anything else at
    // its name (a folder, a link) is set aside.
    struct stat stampStat;
    const std::string stamp = tree.path(kCacheStampName);
    const bool stampIsFile = files.lstat(stamp, &stampStat) != 0 || S_ISREG(stampStat.st_mode);
    if ((stampIsFile ? files.unlink(stamp) != 0 && errno != ENOENT
                     : !setAside(storage.replace(), stamp, tree.setAsideCounter()))) {
        out.writeErrno = errno;
        setError(error,
                 "cannot write the cache: " + tree.path(kCacheStampName) + ": " + errnoText());
        return false;
    }
    if (lock.held()) out.staleRemoved = removeStaleTemporaries(storage, tree, manifest);
    std::set<std::string> written;
    for (const ArchiveEntry& entry : *entries) {
        if (!writer.write(entry.name, entry.bytes, false, error)) {
            writer.removeWritten();
            return false;
        }
        written.insert(entry.name);
        ++out.filesWritten;
    }
    // The stamp vouches for the files: they, and their names, are on the medium before it is
    // written, and it is on the medium before the game is told.
    if (!writer.syncAll(error) || !writeStamp(writer, tree, manifest, nullptr, written, error) ||
        !writer.syncFolders(error)) {
        writer.removeWritten();
        out.filesWritten = 0;
        return false;
    }
    out.setAside = tree.setAsideCount();
    return true;
}

}  // namespace desktop
