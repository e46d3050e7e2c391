/*
 * Writes the manifest text for a set of archive files, reads it back, and decides which names may
 * stand in it. Reading is strict: header, digit spelling, hex case, order and final newline must
 * be as manifestFor writes them, or the whole text is refused. Nothing here keeps state, and a
 * refusal comes back as an empty optional with the reason in the caller's error string.
 */
#include "host/desktop/ArchiveManifest.h"

#include <algorithm>

#include "host/desktop/Sha256.h"

namespace desktop {
namespace {

constexpr std::string_view kManifestHeader = "melvane manifest 1\n";

bool isLowerHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Accepts plain decimal digits only: "0" passes, while "007", "+7" and an empty field do not.
// UINT64_MAX has twenty digits, so anything longer is refused at once.
std::optional<uint64_t> parseSize(std::string_view s) {
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying so that the value cannot wrap. At 1844674407370955161 a next
        // digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

bool isContentName(std::string_view name) {
    return isSafeEntryName(name) && name.back() != '/' && name != kManifestName;
}

std::optional<Manifest> parseManifestWithDigest(std::string_view text, std::string* error) {
    if (!text.starts_with(kManifestHeader)) {
        setError(error, "resource archive: its manifest is malformed (line 1)");
        return std::nullopt;
    }
    Manifest manifest;
    manifest.digest = Sha256::hex(text);
    size_t at = kManifestHeader.size();
    for (size_t line = 2; at < text.size(); ++line) {
        const size_t end = text.find('\n', at);
        const std::string_view row =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        const size_t gap1 = row.find(' ');
        const size_t gap2 = gap1 == std::string_view::npos ? gap1 : row.find(' ', gap1 + 1);
        std::optional<uint64_t> size;
        ManifestItem item;
        // A row without its newline or its two spaces leaves size empty, and the check below
        // refuses it. The name is all that follows the second space, so it may hold spaces itself.
        if (end != std::string_view::npos && gap1 == 64 && gap2 != std::string_view::npos) {
            item.digest = std::string(row.substr(0, 64));
            size = parseSize(row.substr(gap1 + 1, gap2 - gap1 - 1));
            item.name = std::string(row.substr(gap2 + 1));
        }
        // Strictly ascending order also rules out duplicates, and CheckedArchive's binary search
        // over the items relies on it.
        if (!size || !isLowerHex(item.digest) || !isContentName(item.name) ||
            (!manifest.items.empty() && manifest.items.back().name >= item.name)) {
            setError(error, "resource archive: its manifest is malformed (line " +
                                std::to_string(line) + ")");
            return std::nullopt;
        }
        item.size = *size;
        manifest.items.push_back(std::move(item));
        at = end + 1;
    }
    if (manifest.items.empty()) {
        setError(error, "resource archive: its manifest lists no content");
        return std::nullopt;
    }
    return manifest;
}

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\\') return false;
    }
    // "C:..." is absolute on the systems that have drive letters.
    if (name.size() >= 2 && name[1] == ':') return false;
    // Only a whole part equal to ".." is refused: "a/../b" fails at its second part, while "..a"
    // passes.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}
std::optional<std::vector<ManifestItem>> parseManifest(std::string_view text, std::string* error) {
    std::optional<Manifest> manifest = parseManifestWithDigest(text, error);
    if (!manifest) return std::nullopt;
    return std::move(manifest->items);
}

std::string manifestFor(const std::vector<ArchiveEntry>& entries) {
    // Pointers are sorted so that the files' bytes are not copied.
    std::vector<const ArchiveEntry*> sorted;
    for (const ArchiveEntry& e : entries) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(),
              [](const ArchiveEntry* a, const ArchiveEntry* b) { return a->name < b->name; });
    std::string text(kManifestHeader);
    for (const ArchiveEntry* e : sorted) {
        text +=
            Sha256::hex(e->bytes) + " " + std::to_string(e->bytes.size()) + " " + e->name + "\n";
    }
    return text;
}

}  // namespace desktop
