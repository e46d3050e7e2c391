/*
 * Keeps a property-list dictionary in memory, loaded on first use, and writes it back as a whole
 * file when it has changed. Changes mark keys as stale. A flush renders only the stale entries
 * again, joins the kept text of all entries and replaces the file, or skips the write when no text
 * differs from what was last written. The values and the entry texts are separate maps, brought
 * into step only during a flush.
 */
#include "engine/storage/SavedStore.h"

#include <atomic>

#include "engine/storage/SavedPlistFile.h"
#include "engine/storage/Storage.h"

namespace engine {

// Process-wide only so that two stores (one per storage) never give the same revision.
uint64_t SavedStore::nextRevision() {
    // Relaxed order is enough, since only uniqueness matters; the first revision given is 1.
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

SavedStore::SavedStore(Storage& storage, std::string fileName, PlistWriteOptions options)
    : storage_(storage), fileName_(std::move(fileName)), options_(options) {}

std::string SavedStore::filePath() const {
    // writablePath() always ends with '/', so plain joining gives a full path.
    return storage_.saved().writablePath() + fileName_;
}

void SavedStore::ensureLoaded() {
    if (loaded_) return;
    loadedPath_ = filePath();
    SavedPlistLoad load = readSavedPlist(storage_, loadedPath_);
    values_ = std::move(load.dict);
    missing_ = load.missing;
    refused_ = load.refused;
    if (load.refused) {
        storage_.tellPlayer("Melvane cannot read its saved file " + loadedPath_ + " (" + load.why +
                            "). This session plays from " +
                            (load.fromBackup ? "the last good copy" : "empty values") +
                            ", and its progress cannot be kept.");
    }
    loaded_ = true;
    dropEntries();
    dirty_ = false;
    failed_ = false;
    flushDue_ = false;
    revision_ = nextRevision();
    // The two revisions stay equal until the first change after this load.
    loadRevision_ = revision_;
}

void SavedStore::load() {
    ensureLoaded();
}

const PlistDict& SavedStore::values() {
    ensureLoaded();
    return values_;
}

void SavedStore::dropEntries() {
    written_ = false;
    // These are iterators into entries_, so they must not outlive its entries.
    staleEntries_.clear();
    entries_.clear();
    allStale_ = true;  // the copy's entries have no text yet
}

void SavedStore::noteChange(std::string_view key) {
    dirty_ = true;
    revision_ = nextRevision();
    if (allStale_) return;  // the next flush looks at every entry anyway
    auto entry = entries_.find(key);
    if (entry == entries_.end()) entry = entries_.emplace(std::string(key), Entry{}).first;
    if (entry->second.stale) return;
    // The flag puts an entry in the list once only; a second listing could leave updateEntries
    // holding an erased iterator.
    entry->second.stale = true;
    staleEntries_.push_back(entry);
}

PlistDict& SavedStore::change() {
    ensureLoaded();
    dirty_ = true;
    revision_ = nextRevision();
    allStale_ = true;
    staleEntries_.clear();
    return values_;
}

// Fill the returned value before the next flush: that flush clears the stale mark, and later
// writes through the reference go unnoticed.
PlistValue& SavedStore::change(std::string_view key) {
    ensureLoaded();
    noteChange(key);
    auto it = values_.find(key);
    if (it == values_.end()) it = values_.emplace(std::string(key), PlistValue()).first;
    return it->second;
}

void SavedStore::erase(std::string_view key) {
    ensureLoaded();
    auto it = values_.find(key);
    if (it == values_.end()) return;
    // Comes before the erase because `key` may view the very string being removed.
    noteChange(key);
    values_.erase(it);  // its text goes at the next flush
}

uint64_t SavedStore::revision() {
    ensureLoaded();
    return revision_;
}

uint64_t SavedStore::loadRevision() {
    ensureLoaded();
    return loadRevision_;
}

// True means nothing is left unsaved, so a held flush with pending changes returns false.
bool SavedStore::flush() {
    if (holds_ > 0) {
        flushDue_ = true;
        return !dirty_;
    }
    if (!loaded_ || !dirty_) return true;
    if (storage_.saved().refused(loadedPath_)) {
        failed_ = true;
        return false;
    }
    // A change that leaves the same bytes (a key set to the value it had) leaves the file as it
    // is: it holds them already, and its checkpoint has them or is about to.
    if (!updateEntries() && written_) {
        failed_ = false;
        dirty_ = false;
        return true;
    }
    failed_ = !storage_.saved().writeFileAtomic(loadedPath_, wholeText(), true);
    // After a failure the entry texts are already up to date, so this forces the retry to write
    // although nothing differs.
    written_ = !failed_;
    if (!failed_) dirty_ = false;
    return !dirty_;
}

bool SavedStore::updateEntries() {
    if (allStale_) return updateAllEntries();
    bool changed = false;
    for (Entries::iterator entry : staleEntries_) {
        Entry& e = entry->second;
        auto value = values_.find(entry->first);
        if (value == values_.end()) {
            changed = changed || !e.text.empty();  // an entry that came and went is no change
            entries_.erase(entry);
            continue;
        }
        // refresh stands first so that it runs even when `changed` is already true.
        changed = refresh(e, value->first, value->second) || changed;
    }
    staleEntries_.clear();
    return changed;
}

bool SavedStore::refresh(Entry& entry, const std::string& key, const PlistValue& value) {
    entry.stale = false;
    std::string text;
    appendPlistEntry(text, key, value, options_);
    if (text == entry.text) return false;
    entry.text = std::move(text);
    return true;
}

// The walk of both maps side by side: keys may have come and gone unnamed.
bool SavedStore::updateAllEntries() {
    // With entries a, c and values b, c: a is dropped, b is inserted before c, and c is compared.
    bool changed = false;
    auto entry = entries_.begin();
    auto drop = [&] {
        changed = changed || !entry->second.text.empty();
        entry = entries_.erase(entry);
    };
    for (const auto& [key, value] : values_) {
        while (entry != entries_.end() && entry->first < key) drop();
        if (entry == entries_.end() || entry->first != key) {
            entry = entries_.emplace_hint(entry, key, Entry{});
        }
        changed = refresh(entry->second, key, value) || changed;
        ++entry;
    }
    while (entry != entries_.end()) drop();
    allStale_ = false;
    return changed;
}

std::string SavedStore::wholeText() {
    std::string bytes;
    bytes.reserve(lastTextSize_);
    appendPlistOpening(bytes, entries_.empty());
    for (const auto& entry : entries_) bytes += entry.second.text;
    appendPlistClosing(bytes, entries_.empty());
    lastTextSize_ = bytes.size();
    return bytes;
}

void SavedStore::releaseFlushes() {
    // With two holds the first release only counts down; the second flushes, if a flush was asked
    // for meanwhile.
    if (holds_ == 0 || --holds_ > 0 || !flushDue_) return;
    flushDue_ = false;
    flush();
}

void SavedStore::reload() {
    forget();
    ensureLoaded();
}

// Unsaved changes are discarded; the next access reads the file again.
void SavedStore::forget() {
    loaded_ = false;
    dropEntries();
    dirty_ = false;
    failed_ = false;
    values_.clear();
}

}  // namespace engine
