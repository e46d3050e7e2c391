// One saved property-list file of the game and its copy in memory: the key-value store's
// "keyvalues.plist" and the saved game's "savedgamedata.plist" are each one of these, owned by
// the session's storage. One memory copy, one note of changes not yet on file, one way of
// trying a failed save again (at each checkpoint and at exit, see Storage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/PropertyList.h"

namespace engine {

class Storage;

class SavedStore {
public:
    /// `fileName` lives in the storage's writable path; `options` are how its file is written.
    SavedStore(Storage& storage, std::string fileName, PlistWriteOptions options = {});
    SavedStore(const SavedStore&) = delete;
    SavedStore& operator=(const SavedStore&) = delete;

    const std::string& fileName() const { return fileName_; }
    /// How its file is written: serializePlist(values(), writeOptions()) is the file's text.
    const PlistWriteOptions& writeOptions() const { return options_; }
    /// The full path of the file under the current writable path.
    std::string filePath() const;

    /// The memory copy; the file is read on first use and again after the writable path
    /// changes (pending changes go to the old folder first).
    const PlistDict& values();
    /// The memory copy to change in place: it counts as changed (pending, a new revision).
    /// Write it with flush(). Any entry may change, so the next flush writes every entry anew;
    /// change(key) and erase(key) let it write only the entries that changed.
    PlistDict& change();
    /// The entry under `key` to change in place (an empty string when it was absent), with
    /// the same effect as change() on that one entry. The reference holds until the next
    /// change of the copy's keys.
    PlistValue& change(std::string_view key);
    /// Removes the entry under `key`, as change() would; an absent key changes nothing.
    void erase(std::string_view key);

    /// Writes the whole copy to the file when something changed since the last write. A write
    /// that fails keeps the changes pending: the next flush, checkpoint or exit tries again.
    /// True when nothing is left pending.
    bool flush();
    /// While flushes are held (holds nest), flush() only notes that one is due; the last
    /// release makes that one flush.
    void holdFlushes() { ++holds_; }
    void releaseFlushes();
    /// Changes made in memory that are not on file (a save failed, or a hold is on).
    bool unsaved() const { return loaded_ && dirty_; }
    /// The last write failed: the storage tries again at its next chance.
    bool failing() const { return unsaved() && failed_; }

    /// Reads the file if it was not read for the current writable path (claiming the data
    /// folder does it for both files at once).
    void load();
    /// Drops the memory copy, unflushed changes included, and reads the file again (tests use
    /// it to stand for a restart).
    void reload();
    /// The same, but the file is read at the next use.
    void forget();

    /// Grows whenever the memory copy changes or is read anew; no two stores of the process
    /// ever give the same revision.
    uint64_t revision();
    /// Changes only when the copy is read anew from the file (same numbering as revision()).
    uint64_t loadRevision();
    /// What the last load found: neither the file nor a good backup (a first start, or lost).
    bool missingAtLoad() const { return missing_; }
    /// The file could not be read at load: it is not saved in this run (see readSavedPlist).
    bool refusedAtLoad() const { return refused_; }

private:
    // The text of one entry as serializePlist writes it, kept from the last flush. Empty for
    // an entry named since then that was not there at the last flush.
    struct Entry {
        std::string text;
        bool stale = false;  // named as changed since the last flush (listed in staleEntries_)
    };
    using Entries = std::map<std::string, Entry, std::less<>>;

    void ensureLoaded();
    void noteChange(std::string_view key);
    void dropEntries();
    // Brings entries_ up to values_; true when some entry's text changed, came or went.
    bool updateEntries();
    bool updateAllEntries();
    // Gives `entry` the text of `key` and `value`, no longer stale; true when the text changed.
    bool refresh(Entry& entry, const std::string& key, const PlistValue& value);
    std::string wholeText();
    static uint64_t nextRevision();

    Storage& storage_;
    std::string fileName_;
    PlistWriteOptions options_;
    PlistDict values_;
    std::string loadedPath_;
    // One for each entry of values_ under the same key, and for each entry erased since the
    // last flush; after a whole-copy change() only the last flush's (allStale_).
    Entries entries_;
    std::vector<Entries::iterator> staleEntries_;
    size_t lastTextSize_ = 0;  // of the last whole text: the next one is about as long
    // change() was called or the copy was read: any entry may have changed, come or gone.
    bool allStale_ = true;
    // The file holds the texts of entries_ (this store wrote them last, and nothing else can
    // have changed it since): unchanged texts mean unchanged bytes, so no write is due.
    bool written_ = false;
    bool loaded_ = false;
    bool dirty_ = false;
    bool failed_ = false;
    bool missing_ = false;
    bool refused_ = false;
    int holds_ = 0;
    bool flushDue_ = false;
    uint64_t revision_ = nextRevision();
    uint64_t loadRevision_ = revision_;
};

}  // namespace engine
