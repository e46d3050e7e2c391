/*
 * Gives typed access to values in a property-list dictionary held by file_. The getters go through
 * find() and convert what is stored to the type asked for, falling back to the default when the
 * key is missing or the value cannot be converted. The setters meet in set(), which asks file_ for
 * an entry to change only when the new value differs. Flushing, holding flushes and reloading are
 * left to file_.
 */
#include "engine/storage/KeyValueStore.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/SavedStore.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

// Lets a boolean be read as a number: a stored true comes back as 1 from getInt and 1.0 from
// getDouble.
std::optional<double> numberOf(const PlistValue& v) {
    if (const auto* b = v.boolean()) return *b ? 1.0 : 0.0;
    return v.number();
}

// Truncates toward zero and saturates; NaN has no sensible integer and gives `def`.
int toInt(double d, int def) {
    if (std::isnan(d)) return def;
    // The bounds are tested before the cast because converting a double outside int's range is
    // undefined. So 3e9 gives 2147483647, while -2.9 gives -2.
    if (d >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

bool sameValue(const PlistValue& a, const PlistValue& b) {
    // A change of type counts as a change even when the amounts agree, as with an integer 1 and a
    // real 1.0.
    if (a.type() != b.type()) return false;
    if (const auto* x = a.real()) {
        // Bit for bit, so that NaN equals itself and 0.0 differs from -0.0.
        return std::memcmp(x, b.real(), sizeof(double)) == 0;
    }
    return a == b;
}

}  // namespace

KeyValueStore& KeyValueStore::instance() {
    return Storage::current().keyValues();
}

std::string KeyValueStore::filePath() const {
    return file_.filePath();
}

uint64_t KeyValueStore::revision() {
    return file_.revision();
}

// The pointer leads into the dictionary itself, so use it before anything changes, erases or
// reloads the entry.
const PlistValue* KeyValueStore::find(const std::string& key) {
    const PlistDict& values = file_.values();
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

bool KeyValueStore::getBool(const std::string& key, bool def) {
    const PlistValue* v = find(key);
    if (!v) return def;
    if (const auto* b = v->boolean()) return *b;
    if (const auto* s = v->string()) {
        // The match is exact and case-sensitive; a string such as "True" falls through to the
        // numeric reading below.
        if (*s == "true" || *s == "yes") return true;
        if (*s == "false" || *s == "no") return false;
    }
    auto n = numberOf(*v);
    // Any number but zero is true; NaN counts as unreadable and gives the default.
    return n && !std::isnan(*n) ? *n != 0.0 : def;
}

int KeyValueStore::getInt(const std::string& key, int def) {
    const PlistValue* v = find(key);
    if (!v) return def;
    if (const auto* i = v->integer()) {
        int64_t x = i->toInt64();
        // Clamped while still 64 bits wide, since a plain cast would not keep the value:
        // 3000000000 gives 2147483647.
        if (x > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (x < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(x);
    }
    auto n = numberOf(*v);
    return n ? toInt(*n, def) : def;
}

float KeyValueStore::getFloat(const std::string& key, float def) {
    const PlistValue* v = find(key);
    if (!v) return def;
    auto n = numberOf(*v);
    if (!n) return def;
    // A double beyond float's range becomes an infinity explicitly, as the cast would be
    // undefined: 1e39 gives +infinity. NaN fails both comparisons and stays NaN through the cast.
    if (*n > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (*n < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(*n);
}

double KeyValueStore::getDouble(const std::string& key, double def) {
    const PlistValue* v = find(key);
    if (!v) return def;
    return numberOf(*v).value_or(def);
}

std::string KeyValueStore::getString(const std::string& key, const std::string& def) {
    const PlistValue* v = find(key);
    if (!v) return def;
    if (const auto* s = v->string()) return *s;
    if (const auto* b = v->boolean()) return *b ? "true" : "false";
    if (const auto* i = v->integer()) {
        // Sign and magnitude are stored apart, so a zero marked negative must be kept from
        // printing as "-0".
        return (i->negative && i->magnitude ? "-" : "") + std::to_string(i->magnitude);
    }
    if (const auto* r = v->real()) {
        char buffer[64];
        // to_chars writes the shortest text that reads back as the same double, whatever the
        // locale: 0.1 gives "0.1". It adds no terminator, hence the end pointer.
        auto res = std::to_chars(buffer, buffer + sizeof buffer, *r);
        return std::string(buffer, res.ptr);
    }
    return def;
}

void KeyValueStore::set(const std::string& key, PlistValue value) {
    // Storing an equal value stops here, so file_ is not asked for a change.
    if (const PlistValue* now = find(key); now && sameValue(*now, value)) return;
    file_.change(key) = std::move(value);
}

void KeyValueStore::setBool(const std::string& key, bool value) {
    set(key, PlistValue(value));
}
void KeyValueStore::setInt(const std::string& key, int value) {
    set(key, PlistValue(value));
}
void KeyValueStore::setFloat(const std::string& key, float value) {
    set(key, PlistValue(value));
}
void KeyValueStore::setDouble(const std::string& key, double value) {
    set(key, PlistValue(value));
}
void KeyValueStore::setString(const std::string& key, const std::string& value) {
    set(key, PlistValue(value));
}

bool KeyValueStore::has(const std::string& key) {
    return find(key) != nullptr;
}

void KeyValueStore::remove(const std::string& key) {
    // Removing a missing key returns without reaching file_.erase().
    if (!find(key)) return;
    file_.erase(key);
}

void KeyValueStore::flush() {
    file_.flush();
}

void KeyValueStore::holdFlushes() {
    file_.holdFlushes();
}

void KeyValueStore::releaseFlushes() {
    file_.releaseFlushes();
}

void KeyValueStore::reload() {
    file_.reload();
}

}  // namespace engine
