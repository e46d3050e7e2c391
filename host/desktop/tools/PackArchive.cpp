// Build step: packs the built content into the encrypted resource archive.
//   melvane_pack_archive CONTENT_DIR ARCHIVE CREDENTIAL_FILE
// The credential is read from a file so that it never shows on a command line or in a build
// log. An archive whose stamp still matches the content is left alone.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "host/desktop/tools/ArchivePacker.h"

namespace fs = std::filesystem;

namespace {

// Raised whenever what the packer writes changes, so that an archive of an older packer is
// made again even though the content did not change (2: with a manifest; 3: sealed by the game,
// one key derivation per archive).
constexpr int kArchiveFormat = 3;

bool isCredentialChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// What the archive was made from: the archive's format, every content file's name, size and
// time, and the time of the credential file (not the credential itself).
std::string contentStamp(const fs::path& content, const fs::path& credentialFile) {
    std::ostringstream stamp;
    std::error_code ec;
    stamp << "format " << kArchiveFormat << '\n';
    stamp << "credential " << fs::last_write_time(credentialFile, ec).time_since_epoch().count()
          << '\n';
    if (fs::is_directory(content, ec)) {
        for (auto it = fs::recursive_directory_iterator(content, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            stamp << fs::relative(it->path(), content, ec).generic_string() << ' '
                  << it->file_size(ec) << ' ' << it->last_write_time(ec).time_since_epoch().count()
                  << '\n';
        }
    }
    return stamp.str();
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: melvane_pack_archive CONTENT_DIR ARCHIVE CREDENTIAL_FILE\n");
        return 2;
    }
    const fs::path content = argv[1];
    const std::string archive = argv[2];
    const fs::path credentialFile = argv[3];

    std::string credential = readText(credentialFile);
    while (!credential.empty() && (credential.back() == '\n' || credential.back() == '\r')) {
        credential.pop_back();
    }
    bool wellFormed = credential.size() == 38;
    for (char c : credential) wellFormed = wellFormed && isCredentialChar(c);
    if (!wellFormed) {
        std::fprintf(stderr,
                     "melvane_pack_archive: the credential file does not hold 38 "
                     "lowercase letters and digits\n");
        return 1;
    }

    const std::string stampPath = archive + ".stamp";
    const std::string stamp = contentStamp(content, credentialFile);
    std::error_code ec;
    if (fs::exists(archive, ec) && readText(stampPath) == stamp) return 0;

    std::string error;
    if (!desktop::packResourceArchive(content.string(), archive, credential, &error)) {
        std::fprintf(stderr, "melvane_pack_archive: %s\n", error.c_str());
        return 1;
    }
    if (!desktop::writeBuildOutput(stampPath, stamp, &error)) {
        std::fprintf(stderr, "melvane_pack_archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
