// Where the desktop program keeps the unpacked content: it can always be made again from the
// resource archive, so it lives in the user's cache folder, apart from the saved game.
#pragma once

#include <string>

namespace engine {
class Storage;
}

namespace desktop {

/// $XDG_CACHE_HOME/melvane when that is an absolute path (a relative one is ignored, as the
/// XDG base directory rules say), else $HOME/.cache/melvane when HOME is absolute, else
/// `withoutHome`.
std::string defaultCacheFolder(const std::string& withoutHome);

/// A cache of an older build may lie in `writablePath` + "cache". When that folder holds such a
/// cache (its stamp file) and `cacheDir` does not exist yet, it is moved there whole, so the next
/// start need not unpack again; in any other case it is left as it is and the content is
/// unpacked anew into `cacheDir`. Nothing is ever removed. Says in the log what it did.
/// Call while holding the data folder's lock.
/// Through the storage's file-system seam (`storage` nullptr: the current one), as every call
/// on the data folder and the cache.
void moveOldCache(const std::string& writablePath, const std::string& cacheDir,
                  engine::Storage* storage = nullptr);

/// The cache folder of a start without --cache-dir: defaultCacheFolder(), made (0700) after
/// moveOldCache(), or tightened to 0700 when it is the player's and open to others; without a
/// home, or when it cannot be made or is not the player's (another user's folder), the data
/// folder's `writablePath` + "cache", and the log says why in one line. "" with the reason in
/// `error` when that one is not the player's either.
/// Call while holding the data folder's lock.
std::string prepareCacheFolder(const std::string& writablePath, std::string* error = nullptr,
                               engine::Storage* storage = nullptr);

}  // namespace desktop
