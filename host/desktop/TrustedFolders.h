// The folders whose files the game reads back and trusts (the data folder with the saved game,
// the cache with the pictures its readers parse) must be the player's own: anyone else who may
// write into one can swap what the game reads, or plant a folder at its lock. They are judged
// as OpenSSH judges its own files: a folder of another user, or one that group or others may
// write into, is refused with one line naming it and the fix. The game's own default folders
// (the data folder and the cache it picks itself) it tightens instead, to 0700, when they are
// the player's.
#pragma once

#include <string>

namespace melvane {

/// Whose choice a folder was.
enum class FolderOrigin {
    Named,        ///< the player named it (--data-dir, --cache-dir): judged, never changed
    GameDefault,  ///< the game's own default: tightened to 0700 when it is the player's
};

/// True when the existing folder `folder` may be trusted (after tightening it, for a default
/// of the player's own, which the log then says). False, with one line in `error` naming
/// `what` ("the data folder"), the folder and the fix, when it is not a folder, belongs to
/// another user or may be written by others. A link at `folder` is followed, but only a link
/// of the player's own (or root's): another user's link could be turned elsewhere later.
bool trustFolder(const std::string& folder, const char* what, FolderOrigin origin,
                 std::string& error);

/// True when the folder `folder` is empty or is a cache of the game's (something stands at the
/// cache stamp's or the unpack lock's name): a folder named --cache-dir that holds anything
/// else is somebody's own, and the unpack would write over files of its names there.
bool isEmptyOrGameCache(const std::string& folder, std::string& error);

/// In the trusted folder `folder`: when something that is not a regular file of the player's
/// stands at `name` (another user's folder planted at the data folder's lock, which no lock can
/// be taken on), it is renamed to the first free "<name>.set-aside-N", never removed, with one
/// log line. Nothing happens when the folder cannot be changed (read-only).
void setAsideForeign(const std::string& folder, const char* name);

/// A folder named --cache-dir: when it exists it must be a folder trustFolder() takes as named
/// and isEmptyOrGameCache(); a missing one is made (0700) by the unpack. False and one line.
bool checkNamedCacheFolder(const std::string& folder, std::string& error);

}  // namespace melvane
