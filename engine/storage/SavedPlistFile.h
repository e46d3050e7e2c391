// A property-list file the game owns (the saved game, the key-value store): replaced
// atomically, with the previous good version kept beside it as "<file>.bak", and a file that
// no longer parses set aside as "<file>.damaged" and recovered from that copy instead of being
// read as empty and then overwritten.
#pragma once

#include <string>

#include "engine/storage/PropertyList.h"

namespace engine {

/// Loads the dictionary kept at `path`.
/// - missing file: empty dictionary, nothing logged;
/// - a file that exists but is empty or does not parse: it is renamed to "<path>.damaged",
///   one line is logged, and the dictionary comes from "<path>.bak" when that parses (the
///   recovered content is written back to `path` at once); otherwise it is empty.
PlistDict loadSavedPlist(const std::string& path);

/// Replaces `path` with `dict` through FileUtils::writeFileAtomic. Once the new text is in
/// place, the version it replaced becomes "<path>.bak" (a hard link, so it costs no data write);
/// the backup is never the live file's inode. False, with the old file and the old backup
/// intact, when the write fails.
bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options = {});

}  // namespace engine
