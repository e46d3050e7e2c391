// A property-list file the game owns (the saved game, the key-value store): replaced
// atomically, with the content of the last checkpoint kept beside it as "<file>.bak" (a synced
// file of its own, at most about a second behind), and a file that no longer parses set aside as
// "<file>.damaged" and recovered from that copy instead of being read as empty and then
// overwritten.
#pragma once

#include <string>

#include "engine/storage/PropertyList.h"

namespace engine {

class Storage;

/// What loading a saved file found (the table in docs/saved-files.md says it row by row).
struct SavedPlistLoad {
    PlistDict dict;
    /// Neither the file nor a good backup was there: a first start, or both were lost.
    bool missing = false;
    /// Something is at the file's name that cannot be read (no permission, a link, a folder, a
    /// fifo, a read error that did not clear): neither it nor its backup is changed, and it is
    /// never saved over in this run (saveSavedPlist refuses it); `dict` is the backup's or empty.
    bool refused = false;
    std::string why;          ///< for `refused`: what reading it found, in a few words
    bool fromBackup = false;  ///< `dict` is what "<path>.bak" held
};

/// Loads the dictionary kept at the absolute `path` (read by that path only, see
/// SavedFiles::read, which tries a read that may clear a few times):
/// - parses: that dictionary; a "<path>.bak" that is missing or differs becomes a synced copy
///   of it at once (the backup is the last good version the game has seen);
/// - missing: the backup's dictionary when that parses, written back to `path` at once;
///   otherwise empty, `missing` set;
/// - damaged (empty, does not parse, over kSavedFileSizeCap): set aside (AtomicReplace::
///   setAside; when even that fails it is saved over, never a reason to stop saving), one line
///   logged, and the backup's dictionary (written back to `path`) or empty;
/// - cannot be read: `refused`, see there.
/// A backup that is there but gives nothing (damaged, not a plain file, unreadable) is set
/// aside the same way, except beside a refused file, where nothing is touched.
SavedPlistLoad readSavedPlist(Storage& storage, const std::string& path);
/// The dictionary of readSavedPlist; `*missing` (when given) is its `missing`.
PlistDict loadSavedPlist(const std::string& path, bool* missing = nullptr);
PlistDict loadSavedPlist(Storage& storage, const std::string& path, bool* missing = nullptr);

/// Replaces `path` with `dict` through SavedFiles::writeFileAtomic; the next checkpoint syncs
/// the new text as "<path>.bak", a copy that is never the live file's inode. False, with the
/// old file and the backup intact, when the write fails or `path` was left alone at load.
bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options = {});
bool saveSavedPlist(Storage& storage, const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options = {});

}  // namespace engine
