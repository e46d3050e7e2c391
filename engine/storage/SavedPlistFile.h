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

/// Loads the dictionary kept at the absolute `path` (read by that path only, see readSavedFile).
/// - missing: empty dictionary, nothing logged; `*missing` (when given) is set true;
/// - a regular file that is empty, does not parse or is over kSavedFileSizeCap is damaged: it
///   goes to the first free name of "<path>.damaged", "<path>.damaged-2", ... (an earlier
///   damaged copy is never overwritten), one line is logged, and the dictionary comes from
///   "<path>.bak" when that parses (the recovered content is written back to `path` at once);
///   otherwise it is empty;
/// - something there that cannot be read (no permission, a folder, a fifo, a link) or a damaged
///   file that cannot be moved aside is left where it is, logged, and never saved over in this
///   run (saveSavedPlist refuses it): the dictionary comes from "<path>.bak" when that parses.
/// After a load that parses, a "<path>.bak" that is missing or differs from the file read is
/// brought up to date at once (one synced copy by the checkpoint worker): the backup is always
/// the last good version the game has seen.
PlistDict loadSavedPlist(const std::string& path, bool* missing = nullptr);
PlistDict loadSavedPlist(Storage& storage, const std::string& path, bool* missing = nullptr);

/// Replaces `path` with `dict` through FileUtils::writeFileAtomic; the next checkpoint syncs
/// the new text as "<path>.bak", a copy that is never the live file's inode. False, with the
/// old file and the backup intact, when the write fails or `path` was left alone at load.
bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options = {});
bool saveSavedPlist(Storage& storage, const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options = {});

}  // namespace engine
