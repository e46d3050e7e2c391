// The persistent key-value store: small typed values under string keys, kept in memory and
// written to "keyvalues.plist" in the writable path by flush(). Each value keeps its own
// property-list element (true/false, integer, real, string), so any plist reader gets the
// types back. The memory copy, its pending changes and the retries of a failed save are the
// storage's SavedStore of that file; this is its typed face.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/PropertyList.h"

namespace engine {

class SavedStore;
class Storage;

class KeyValueStore {
public:
    static constexpr const char* kFileName = "keyvalues.plist";

    /// The current storage's (see Storage::current()).
    static KeyValueStore& instance();
    explicit KeyValueStore(SavedStore& file) : file_(file) {}
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Getters read the memory copy (the file is loaded on first use and again after the
    // writable path changes), so they are cheap enough to call many times per frame.
    // An absent key gives `def`. A value stored under another type converts: integers and
    // reals into each other (reals truncate toward zero and saturate), true/false as 1/0,
    // strings parsed as numbers (else `def`), and numbers to their decimal text for strings.
    bool getBool(const std::string& key, bool def = false);
    int getInt(const std::string& key, int def = 0);
    float getFloat(const std::string& key, float def = 0.f);
    double getDouble(const std::string& key, double def = 0.0);
    std::string getString(const std::string& key, const std::string& def = "");

    // Setters change the memory copy; a setter that leaves the value and its type as they were
    // marks nothing to write.
    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);

    bool has(const std::string& key);
    void remove(const std::string& key);

    /// Writes the whole store to its file, only when something changed since the last flush.
    /// A failed write keeps the changes pending for the next flush, checkpoint and exit.
    void flush();
    /// While flushes are held (holds nest), flush() only notes that one is due; the last
    /// release makes that one flush. For writes that must reach the disk together.
    void holdFlushes();
    void releaseFlushes();

    /// Drops the memory copy, unflushed changes included, and reads the file again from the
    /// current writable path (tests use it to stand for a restart).
    void reload();

    /// The full path of the store's file under the current writable path.
    std::string filePath() const;

    /// Grows whenever a value in memory changes (a setter that changes it, a removal, a load
    /// from another file): a caller that wrote values and sees the same revision later knows
    /// they are still there without looking them up. No two stores of the process ever give
    /// the same revision.
    uint64_t revision();

private:
    const PlistValue* find(const std::string& key);
    void set(const std::string& key, PlistValue value);

    SavedStore& file_;
};

}  // namespace engine
