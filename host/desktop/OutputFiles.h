// The files a player names for the game to write (--dump, --screenshot, a script's `dump` and
// `screenshot` lines) and the writes to standard output.
//
// Such a name often lies where others may write (/tmp): a link planted there must not carry a
// dump over the saved game, and a fifo must not hang the run. So a file is never opened at its
// name: the bytes go into a temporary created exclusively (O_EXCL|O_NOFOLLOW) in the same folder,
// which is then renamed over the name. Whatever stood there (a link, a fifo) is replaced, never
// followed or opened; a folder, or a file the folder's sticky bit keeps for another user, is an
// error. These are the player's files, so they go over the plain file system, not the storage
// seam that the data folder and the cache use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace melvane {

/// At most this many files written by one replay (its `dump` and `screenshot` lines).
inline constexpr uint64_t kMaxReplayFiles = 256;
/// At most this many bytes in all the files one replay writes.
inline constexpr uint64_t kMaxReplayBytes = 256ull * 1024 * 1024;

/// Writes all of `bytes` to `fd`. While it must wait for room (a pipe nobody reads) it also
/// watches the stop signals' wake descriptor: a stop signal, even one that came before, ends
/// the wait and the write fails ("stopped by SIGTERM"), so the first signal ends the run. False
/// and why in `error` (which names `what`) on any failure.
bool writeWatchingStop(int fd, std::string_view bytes, const std::string& what, std::string& error);

/// Checks a name the player gave before the game starts: true when nothing is there or a
/// regular file of this user. Anything else (a link, a fifo, a device, a folder, another
/// user's file) is refused with one line in `error`, before anything is opened.
bool checkOutputName(const std::string& path, std::string& error);

/// Puts `bytes` at `path` as a new file (0666 less the umask), as described above. False and
/// one line in `error` when it cannot: a name that is not a plain file of this user, a folder
/// that cannot be written, a full disk, a stop signal while writing. Nothing but `path` and its
/// own temporary is ever touched.
bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error);

/// The running totals of what one replay has written, held to the caps above.
class OutputBudget {
public:
    /// True (and counted) when one more file of `bytes` stays within the caps; else false and
    /// why in `error`.
    bool take(uint64_t bytes, std::string& error);

private:
    uint64_t files_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace melvane
