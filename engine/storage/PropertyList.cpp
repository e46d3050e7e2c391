/*
 * Turns property-list XML into PlistValue trees and back. For reading, parsePlist() has pugixml
 * build the XML tree, finds the root dictionary and lets Reader descend through it; the first
 * failure ends the read, and its message travels up to the caller. For writing, the append
 * functions recurse over a tree and add text to one string. serializePlist() is built from the
 * opening, entry and closing functions, which can also be called one by one, in that order, to
 * produce the same text. The two file functions at the end add reading and writing through
 * FileUtils.
 */
#include "engine/storage/PropertyList.h"

#include <cfloat>
#include <charconv>
#include <limits>

#include <pugixml.hpp>

#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

// Bounds the recursion of Reader, so a deeply nested file gives an error instead of exhausting the
// stack. The root dictionary is level 1.
constexpr int kMaxDepth = 256;

// Leaves <plist> open; appendPlistClosing() writes its end tag.
constexpr std::string_view kPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The result points into the caller's text, which must outlive it. Text of nothing but white space
// gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// For a decimal text that std::from_chars found out of range: true when it is too large
// (its magnitude is at least 1), false when it is too small.
bool overflowsRatherThanUnderflows(std::string_view s) {
    // Works out the decimal exponent of the first significant digit. "1e400" gives 0 + 400, too
    // large; "0.001e-400" gives -3 - 400, too small.
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    long long exp10 = 0;
    size_t intDigits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++intDigits;
        ++i;
    }
    // With n digits before the point the leading one stands for 10^(n-1): "1234" gives 3. Without
    // any, the zeros after the point count: "0.001" has two, giving -3.
    if (intDigits > 0) {
        exp10 = static_cast<long long>(intDigits) - 1;
    } else {
        long long zeros = 0;
        if (i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && s[i] == '0') {
                ++zeros;
                ++i;
            }
        }
        exp10 = -(zeros + 1);
    }
    while (i < s.size() && s[i] != 'e' && s[i] != 'E') ++i;
    if (i < s.size()) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
        long long e = 0;
        while (i < s.size() && isDigit(s[i])) {
            // Stops growing at nine digits, so a very long exponent cannot overflow; its remaining
            // digits are still stepped over.
            if (e < 100000000) e = e * 10 + (s[i] - '0');
            ++i;
        }
        exp10 += negative ? -e : e;
    }
    return exp10 >= 0;
}

// Integer element text: optional sign, decimal digits or 0x-prefixed hex digits. Saturates at
// the ends of the plist integer range; anything else reads as 0.
PlistInteger parseIntegerText(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" stays decimal, where the 'x' counts as trailing garbage and the result is 0.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return {};
    uint64_t value = 0;
    // Parsing into an unsigned type makes from_chars refuse a minus sign, so a second sign, as in
    // "--5", reads as 0.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // Must come before the range check: from_chars steps over all the digits even when they
    // overflow. Twenty nines therefore saturate, but twenty nines and a letter read as 0.
    if (ptr != s.data() + s.size()) return {};  // trailing garbage
    if (ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<uint64_t>::max();
    } else if (ec != std::errc()) {
        return {};
    }
    if (!negative) return PlistInteger::fromUnsigned(value);
    // 2^63 is the magnitude of INT64_MIN, so negative values stop there while positive ones may
    // reach 2^64 - 1.
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    // "-0" becomes plain zero, without the negative flag.
    return PlistInteger{value != 0, value > kMinMagnitude ? kMinMagnitude : value};
}

// Joins the pieces, since a CDATA section splits an element's text into several nodes:
// "a<![CDATA[<b>]]>c" gives "a<b>c". Child elements are passed over.
std::string textOf(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

bool isElement(const pugi::xml_node& n) {
    return n.type() == pugi::node_element;
}

// Converts the XML tree into values. Results go into out-parameters: returning
// std::optional<PlistValue> makes GCC 12 warn falsely about the variant inside.
class Reader {
public:
    std::string error;

    // Reads one element into `out`, which is left untouched on failure. Malformed numbers become 0
    // and do not fail the read; an element of an unknown name does.
    bool value(const pugi::xml_node& node, int depth, PlistValue& out) {
        if (depth > kMaxDepth) return fail("nested deeper than 256 levels");
        std::string_view name = node.name();
        if (name == "dict") {
            PlistDict d;
            // Passes the same depth on, so a dictionary inside another costs one level, not two.
            if (!dict(node, depth, d)) return false;
            out = PlistValue(std::move(d));
        } else if (name == "array") {
            PlistArray items;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                if (!isElement(child)) continue;
                // The item is made first and filled in place. The reference stays valid because
                // nested arrays grow their own local vectors, not this one.
                items.emplace_back();
                if (!value(child, depth + 1, items.back())) return false;
            }
            out = PlistValue(std::move(items));
        } else if (name == "string") {
            out = PlistValue(textOf(node));
        } else if (name == "integer") {
            out = PlistValue(parseIntegerText(textOf(node)));
        } else if (name == "real") {
            out = PlistValue(parsePlistReal(textOf(node)).value_or(0.0));
        } else if (name == "true") {
            out = PlistValue(true);
        } else if (name == "false") {
            out = PlistValue(false);
        } else {
            return fail("unsupported element <" + std::string(name) + ">");
        }
        return true;
    }

    // Each round takes one key and the element after it, skipping nodes that are not elements. On
    // failure `out` may hold the entries read so far.
    bool dict(const pugi::xml_node& node, int depth, PlistDict& out) {
        if (depth > kMaxDepth) return fail("nested deeper than 256 levels");
        pugi::xml_node child = node.first_child();
        for (;;) {
            while (child && !isElement(child)) child = child.next_sibling();
            if (!child) break;
            if (std::string_view(child.name()) != "key") {
                return fail("<" + std::string(child.name()) +
                            "> in a dictionary where a key belongs");
            }
            std::string key = textOf(child);
            child = child.next_sibling();
            while (child && !isElement(child)) child = child.next_sibling();
            // Catches a missing value here, so that the message can name the key it belongs to.
            if (!child || std::string_view(child.name()) == "key") {
                return fail("key \"" + key + "\" has no value");
            }
            PlistValue item;
            if (!value(child, depth + 1, item)) return false;
            out.insert_or_assign(std::move(key), std::move(item));  // the last one wins
            child = child.next_sibling();
        }
        return true;
    }

private:
    // Returns false so that callers can fail in one statement. The first message is kept.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }
};

// Plain runs go in whole: the per-character loop is most of what a save costs.
void appendEscaped(std::string& out, std::string_view text) {
    // Start of the plain text not yet copied. For "a<b", the '<' copies "a", adds "&lt;" and moves
    // `run` to 2; the append after the loop adds "b".
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative there and be taken for control characters.
        const bool plain = c != '&' && c != '<' && c != '>' &&
                           (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n');
        if (plain) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                // '\r' would come back as '\n'; other control characters have no XML 1.0 form
                // at all, a character reference is the least bad.
                out += "&#";
                out += std::to_string(static_cast<int>(c));
                out += ';';
        }
    }
    out.append(text.data() + run, text.size() - run);
}

void appendReal(std::string& out, double d, const PlistWriteOptions& options) {
    // Room for the longest fixed form: a sign, 309 digits before the point, the point and 30 after
    // it make 341 characters. Raising the limit of 30 below needs a larger buffer.
    char buffer[DBL_MAX_10_EXP + 64];
    std::to_chars_result r;
    if (options.realFixedDigits >= 0) {
        int digits = options.realFixedDigits > 30 ? 30 : options.realFixedDigits;
        r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, digits);
    } else {
        // The shortest text that reads back as the same double, whatever the locale: 0.1 gives
        // "0.1".
        r = std::to_chars(buffer, buffer + sizeof buffer, d);
    }
    out.append(buffer, r.ptr);
}

void appendIndent(std::string& out, int depth) {
    out.append(static_cast<size_t>(depth), '\t');
}

// Declared ahead because the writers call each other in a circle: a value may be a dictionary,
// whose entries hold values.
void appendValue(std::string& out, const PlistValue& v, int depth,
                 const PlistWriteOptions& options);

void appendEntry(std::string& out, std::string_view key, const PlistValue& value, int depth,
                 const PlistWriteOptions& options) {
    appendIndent(out, depth);
    out += "<key>";
    appendEscaped(out, key);
    out += "</key>\n";
    appendValue(out, value, depth, options);
}

void appendDict(std::string& out, const PlistDict& d, int depth, const PlistWriteOptions& options) {
    appendIndent(out, depth);
    if (d.empty()) {
        out += "<dict/>\n";
        return;
    }
    out += "<dict>\n";
    for (const auto& [key, value] : d) appendEntry(out, key, value, depth + 1, options);
    appendIndent(out, depth);
    out += "</dict>\n";
}

void appendValue(std::string& out, const PlistValue& v, int depth,
                 const PlistWriteOptions& options) {
    // Goes before the indent below, since appendDict() writes its own; otherwise the opening tag
    // would be indented twice.
    if (const auto* d = v.dict()) {
        appendDict(out, *d, depth, options);
        return;
    }
    appendIndent(out, depth);
    if (const auto* s = v.string()) {
        out += "<string>";
        appendEscaped(out, *s);
        out += "</string>\n";
    } else if (const auto* i = v.integer()) {
        out += "<integer>";
        // The magnitude is tested too, so a zero flagged negative is written as "0".
        if (i->negative && i->magnitude != 0) out += '-';
        out += std::to_string(i->magnitude);
        out += "</integer>\n";
    } else if (const auto* r = v.real()) {
        out += "<real>";
        appendReal(out, *r, options);
        out += "</real>\n";
    } else if (const auto* b = v.boolean()) {
        out += *b ? "<true/>\n" : "<false/>\n";
    } else if (const auto* a = v.array()) {
        if (a->empty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const auto& item : *a) appendValue(out, item, depth + 1, options);
        appendIndent(out, depth);
        out += "</array>\n";
    }
}

}  // namespace

PlistInteger PlistInteger::fromSigned(int64_t v) {
    if (v >= 0) return {false, static_cast<uint64_t>(v)};
    // Negate in unsigned arithmetic so that INT64_MIN does not overflow.
    return {true, uint64_t{0} - static_cast<uint64_t>(v)};
}

// Saturates at both ends. A negative magnitude of exactly 2^63 also takes the minimum branch,
// where the result is exact; casting it and negating would overflow.
int64_t PlistInteger::toInt64() const {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!negative)
        return magnitude > kMax ? std::numeric_limits<int64_t>::max()
                                : static_cast<int64_t>(magnitude);
    if (magnitude > kMax) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
}

// Magnitudes above 2^53 may be rounded, as a double has 53 bits of precision.
double PlistInteger::toDouble() const {
    double d = static_cast<double>(magnitude);
    return negative ? -d : d;
}

// Strings count when their whole text parses as a number. Booleans, arrays and dictionaries give
// nothing.
std::optional<double> PlistValue::number() const {
    if (const auto* i = integer()) return i->toDouble();
    if (const auto* r = real()) return *r;
    if (const auto* s = string()) return parsePlistReal(*s);
    return std::nullopt;
}

// Reads a number that fills the whole text apart from outer white space; "12abc" gives nothing.
// Text out of range still gives a finite value: "1e999" becomes DBL_MAX, and "-1e-999" becomes
// -0.0.
std::optional<double> parsePlistReal(std::string_view text) {
    std::string_view s = trim(text);
    // from_chars takes no '+'; the plist format allows one, and saved files may carry it.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        bool negative = s.front() == '-';
        if (overflowsRatherThanUnderflows(s)) return negative ? -DBL_MAX : DBL_MAX;
        return negative ? -0.0 : 0.0;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Accepts a <plist> whose first element is a dictionary, or a bare <dict> as the root. `error` may
// be null and is written on failure alone.
std::optional<PlistDict> parsePlist(std::string_view xml, std::string* error) {
    if (trim(xml).empty()) {
        if (error) *error = "empty file";
        return std::nullopt;
    }
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps white space that is an element's sole content, so a string of
    // two spaces survives, while the indentation between elements is dropped.
    pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                        pugi::encoding_utf8);
    auto fail = [&](std::string why) -> std::optional<PlistDict> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!parsed) {
        return fail(std::string("not well-formed XML (") + parsed.description() + " at byte " +
                    std::to_string(parsed.offset) + ")");
    }
    pugi::xml_node root = doc.document_element();
    if (!root) return fail("no root element");
    std::string_view rootName = root.name();
    pugi::xml_node dictNode;
    if (rootName == "plist") {
        dictNode = root.find_child(isElement);
        if (!dictNode) return fail("<plist> holds no value");
        if (std::string_view(dictNode.name()) != "dict") {
            return fail(std::string("the root value is <") + dictNode.name() +
                        ">, not a dictionary");
        }
    } else if (rootName == "dict") {
        dictNode = root;
    } else {
        return fail("root element <" + std::string(rootName) + "> is not <plist>");
    }
    Reader reader;
    PlistDict dict;
    if (!reader.dict(dictNode, 1, dict)) return fail(reader.error);
    return dict;
}

// `empty` must be the same here and in appendPlistClosing(): an empty dictionary is one
// self-closing tag, so no entries may follow it and no </dict> is written.
void appendPlistOpening(std::string& out, bool empty) {
    out += kPrologue;
    out += empty ? "<dict/>\n" : "<dict>\n";
}

void appendPlistClosing(std::string& out, bool empty) {
    out += empty ? "</plist>\n" : "</dict>\n</plist>\n";
}

void appendPlistEntry(std::string& out, std::string_view key, const PlistValue& value,
                      const PlistWriteOptions& options) {
    // Depth 1 because the entry lies directly inside the root dictionary.
    appendEntry(out, key, value, 1, options);
}

std::string serializePlist(const PlistDict& dict, const PlistWriteOptions& options) {
    std::string out;
    appendPlistOpening(out, dict.empty());
    for (const auto& [key, value] : dict) appendPlistEntry(out, key, value, options);
    appendPlistClosing(out, dict.empty());
    return out;
}

// `error` tells a file that could not be read from one that could not be parsed; both give
// nothing.
std::optional<PlistDict> readPlistFile(const std::string& pathOrName, std::string* error) {
    auto bytes = FileUtils::instance().readFile(pathOrName);
    if (!bytes) {
        if (error) *error = "cannot read " + pathOrName;
        return std::nullopt;
    }
    return parsePlist(*bytes, error);
}

// The whole text is built in memory before the file is touched. The result is that of
// writeFileAtomic().
bool writePlistFile(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options) {
    return FileUtils::instance().writeFileAtomic(path, serializePlist(dict, options));
}

}  // namespace engine
