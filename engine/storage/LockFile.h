// A lock file of ours: an flock on a file at a fixed name, which the system releases when the
// process ends, however it ends. The file is the player's alone (0600), so no other user can
// open it to hold the lock. Two processes that both find the name free take turns on one file:
// it is made with an exclusive create, so only one of them makes it and the other locks that
// one; a process whose locked file is no longer at the name (replaced meanwhile) tries again. A
// link, a fifo, another user's file or a file with a second name at the name is replaced by a
// file of ours, and what a link pointed at is never touched. Used by the data folder's lock and
// by the cache's unpack lock, through the storage's file-system seam.
#pragma once

#include <functional>
#include <string>

namespace engine {

class Storage;

struct LockFile {
    enum class Outcome {
        Held,         ///< this process holds the lock
        HeldByOther,  ///< another process holds it: change nothing it guards
        Unavailable,  ///< no lock could be made (a read-only folder without a lock file): see why
        /// The folder can change but nothing could keep a second copy out: the file system has
        /// no locks (ENOLCK, as on some NFS mounts) or no room for the lock file.
        Unguarded,
    };

    struct Options {
        /// Waits for as long as another process holds the lock, instead of answering
        /// HeldByOther: only a live process can hold it. `onWait` is called once, when the
        /// wait begins.
        bool wait = false;
        std::function<void()> onWait;
        /// A folder at the name is set aside under the first free name of "<path>.aside",
        /// "<path>.aside-2", ... (nothing in it removed) and the name taken; else a folder there
        /// leaves the lock Unavailable.
        bool setAsideFolder = false;
    };

    /// Takes the lock file at `path`: its locked descriptor (close it to let go), or -1 with
    /// `outcome` and `why`.
    static int take(Storage& storage, const std::string& path, const Options& options,
                    Outcome& outcome, std::string& why);
};

}  // namespace engine
