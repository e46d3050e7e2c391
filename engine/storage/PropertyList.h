// XML property lists (the published format, version 1.0): a value type for their contents,
// a parser, a writer, and file helpers. The writer's output is read by Python's plistlib and
// other standard readers.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
/// Keys are kept sorted; lookups accept any string-like key without building a std::string.
using PlistDict = std::map<std::string, PlistValue, std::less<>>;

/// A property-list integer. The XML form holds -2^63 .. 2^64 - 1, one bit more than any
/// built-in type, so the sign is kept apart from the magnitude. Texts beyond that range
/// saturate at its ends.
struct PlistInteger {
    bool negative = false;
    uint64_t magnitude = 0;

    static PlistInteger fromSigned(int64_t v);
    static PlistInteger fromUnsigned(uint64_t v) { return {false, v}; }
    /// Saturates at the int64_t limits.
    int64_t toInt64() const;
    /// Negative values give 0.
    uint64_t toUInt64() const { return negative ? 0 : magnitude; }
    double toDouble() const;
    bool operator==(const PlistInteger& o) const {
        return magnitude == o.magnitude && (negative == o.negative || magnitude == 0);
    }
};

/// One value of a property list: string, integer, real, true/false, array or dictionary.
/// A default-constructed value is the empty string.
class PlistValue {
public:
    enum class Type { String, Integer, Real, Boolean, Array, Dict };
    using Storage = std::variant<std::string, PlistInteger, double, bool, PlistArray, PlistDict>;

    PlistValue() = default;
    PlistValue(std::string s) : v_(std::move(s)) {}
    PlistValue(std::string_view s) : v_(std::string(s)) {}
    PlistValue(const char* s) : v_(std::string(s)) {}
    PlistValue(bool b) : v_(b) {}
    template <std::signed_integral T>
    PlistValue(T i) : v_(PlistInteger::fromSigned(static_cast<int64_t>(i))) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) PlistValue(T u)
        : v_(PlistInteger::fromUnsigned(static_cast<uint64_t>(u))) {}
    PlistValue(PlistInteger i) : v_(i) {}
    PlistValue(double d) : v_(d) {}
    PlistValue(float f) : v_(static_cast<double>(f)) {}
    PlistValue(PlistArray a) : v_(std::move(a)) {}
    PlistValue(PlistDict d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    const Storage& storage() const { return v_; }

    /// Each returns nullptr when the value is of another type.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const PlistInteger* integer() const { return std::get_if<PlistInteger>(&v_); }
    const double* real() const { return std::get_if<double>(&v_); }
    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const PlistArray* array() const { return std::get_if<PlistArray>(&v_); }
    const PlistDict* dict() const { return std::get_if<PlistDict>(&v_); }
    PlistArray* array() { return std::get_if<PlistArray>(&v_); }
    PlistDict* dict() { return std::get_if<PlistDict>(&v_); }

    /// The number an integer or real holds, or a string whose whole text is a decimal number
    /// (parsePlistReal); nothing for anything else.
    std::optional<double> number() const;

    bool operator==(const PlistValue& o) const { return v_ == o.v_; }

private:
    Storage v_;
};

/// Parses the text of a real (and of strings read as numbers): optional surrounding white
/// space, optional sign, decimal digits with optional point and exponent, or "nan", "inf",
/// "infinity" in any case. A finite text too large for a double gives the largest finite double
/// of its sign (not infinity); too small gives zero. Independent of the C locale.
std::optional<double> parsePlistReal(std::string_view text);

/// Parses an XML property list whose root value is a dictionary (a bare <dict> root is
/// accepted too). Returns nothing, and a one-line reason in `error` when given, for text that
/// is not well-formed XML, has another root, holds elements the format does not know, keys
/// without values, or nests deeper than 256 levels. Integer and real elements whose text is
/// not a number read as 0, so that one unreadable number does not cost the rest of the file.
std::optional<PlistDict> parsePlist(std::string_view xml, std::string* error = nullptr);

struct PlistWriteOptions {
    /// -1: reals in the shortest text that reads back to the same double.
    /// 0 or more: fixed notation with this many digits after the point ("%.*f").
    int realFixedDigits = -1;
};

/// The XML text of a property list with `dict` as its root: XML declaration, the plist
/// DOCTYPE, <plist version="1.0">, tab-indented.
std::string serializePlist(const PlistDict& dict, const PlistWriteOptions& options = {});

/// serializePlist in parts, for a writer that keeps each entry's text between writes: the
/// whole text is the opening, then each entry of the root dictionary in key order, then the
/// closing (`empty`: the dictionary has no entries). An entry's text starts with the only line
/// of the whole that begins with one tab and "<key>" (a '<' in any text is escaped), so two
/// lists of entries give the same whole text only when they are the same list.
void appendPlistOpening(std::string& out, bool empty);
void appendPlistEntry(std::string& out, std::string_view key, const PlistValue& value,
                      const PlistWriteOptions& options = {});
void appendPlistClosing(std::string& out, bool empty);

/// Reads and parses a file (absolute path or name through the search paths).
/// Nothing when the file is missing, unreadable or not a property-list dictionary.
std::optional<PlistDict> readPlistFile(const std::string& pathOrName, std::string* error = nullptr);
/// Writes `dict` to `path` through FileUtils::writeFileAtomic.
bool writePlistFile(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options = {});

}  // namespace engine
