// Judging the folders the game trusts.
#include "host/desktop/TrustedFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/Log.h"
#include "host/desktop/ResourceArchive.h"

namespace melvane {

bool trustFolder(const std::string& folder, const char* what, FolderOrigin origin,
                 std::string& error) {
    struct stat st {};
    // lstat sees the link itself, while the open below follows it. A path that is missing passes
    // this test and gets its error from that open.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() &&
        st.st_uid != 0) {
        error = std::string(what) + " " + folder +
                " is a link of another user; use a folder of your own";
        return false;
    }
    // Judged and tightened through one descriptor, so that what is changed is what was judged.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // O_DIRECTORY makes the open fail with ENOTDIR on a plain file, which the message words
    // specially.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        error = std::string(what) + " " + folder + " cannot be used: " +
                (errno == ENOTDIR ? "it is not a folder" : std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    bool ok = true;
    if (st.st_uid != ::geteuid()) {
        error = std::string(what) + " " + folder + " belongs to another user (uid " +
                std::to_string(st.st_uid) + "); use a folder of your own";
        ok = false;
    } else if (origin == FolderOrigin::GameDefault && (st.st_mode & 077) != 0) {
        // A mode of 0755 has 055 left under the 077 mask, so it is tightened. If fchmod fails,
        // 0755 is still accepted, since others can only read (0755 & 022 is 0), but 0775 leaves
        // 020 and is refused.
        if (::fchmod(fd, 0700) == 0) {
            engine::log("%s %s was open to others (mode %04o); it is now 0700", what,
                        folder.c_str(), static_cast<unsigned>(st.st_mode & 07777));
        } else if ((st.st_mode & 022) != 0) {
            error = std::string(what) + " " + folder + " may be written by other users and " +
                    "cannot be tightened (" + std::strerror(errno) + "); run chmod 700 " + folder;
            ok = false;
        }
    } else if ((st.st_mode & 022) != 0) {
        // Only named folders get here, as any default with these bits took the branch above.
        // Reading by others is allowed: 0755 passes, 0775 does not.
        error = std::string(what) + " " + folder +
                " may be written by other users; run chmod go-w " + folder +
                " or use a folder of your own";
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool isEmptyOrGameCache(const std::string& folder, std::string& error) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error = "the cache folder " + folder + " cannot be read: " + std::strerror(errno);
        return false;
    }
    bool empty = true, ours = false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        empty = false;
        // Whatever stands at our names (the unpack sets aside what is not a file): only the
        // game puts them in a folder others cannot write into.
        if (name == desktop::kCacheStampName || name == desktop::kCacheLockName) ours = true;
    }
    ::closedir(dir);
    // One of the game's two names is enough, whatever else lies beside it.
    if (empty || ours) return true;
    error = "the cache folder " + folder +
            " holds files that are not the game's cache, and the unpack would write over some "
            "of them; name an empty folder or a cache of the game's";
    return false;
}

void setAsideForeign(const std::string& folder, const char* name) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    struct stat st {};
    // Without following links, a symbolic link at the name counts as not regular and is moved,
    // even when it points to the player's own file. A missing name fails the call, so nothing is
    // moved.
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        for (int n = 1; n <= 1000; ++n) {
            const std::string aside = std::string(name) + ".set-aside-" + std::to_string(n);
            // RENAME_NOREPLACE fails with EEXIST instead of overwriting: with -1 and -2 taken, the
            // third try lands on -3. Any other error ends the search.
            if (::renameat2(dir, name, dir, aside.c_str(), RENAME_NOREPLACE) == 0) {
                const std::string at =
                    (folder.ends_with('/') ? folder : folder + "/") + std::string(name);
                engine::log("%s was not the game's; moved to %s", at.c_str(), aside.c_str());
                break;
            }
            if (errno != EEXIST) break;
        }
    }
    ::close(dir);
}

bool checkNamedCacheFolder(const std::string& folder, std::string& error) {
    struct stat st {};
    // Only a missing path is accepted here. A dangling link exists for lstat, so it goes on to
    // trustFolder(), whose open refuses it. The trust check runs first because the names
    // isEmptyOrGameCache() looks for prove something only where others cannot write.
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return true;
    return trustFolder(folder, "the cache folder", FolderOrigin::Named, error) &&
           isEmptyOrGameCache(folder, error);
}

}  // namespace melvane
