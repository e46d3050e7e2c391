// The game as a player installs it: `cmake --install` into a prefix that is then moved, the
// installed program run headless from its new place, the Debian package of the same files, and
// the desktop entry with its icons.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/desktop/GameFiles.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct Output {
    int status = -1;
    std::string text;  ///< stdout and stderr together
};

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Output shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.text.append(buffer, n);
    int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

/// Every file and link under `root`, relative to it; folders are left out.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

const std::string kBuild = MELVANE_BINARY_DIR;
const std::string kIconSizes[] = {"16", "24", "32", "48", "64", "128", "256"};

TEST(GameFilesTest, AnInstalledProgramFindsItsDataFromItsOwnFolderForAnyBindir) {
    testsupport::TempFolder folder;
    const std::string root = folder.path();
    struct Case {
        const char* program;
        const char* dataFromProgram;
        const char* data;
    };
    // bin/ and games/ beside share/, a libexec subfolder two levels down; the data folder need
    // not exist (nor a link loop in its place matter): the layout decides.
    for (const Case& c :
         {Case{"usr/bin/melvane", "../share/melvane", "usr/share/melvane/"},
          Case{"usr/games/melvane", "../share/melvane", "usr/share/melvane/"},
          Case{"opt/libexec/melvane/melvane", "../../share/melvane", "opt/share/melvane/"}}) {
        const desktop::GameFiles found =
            desktop::locateGameFiles(root + c.program, c.dataFromProgram);
        EXPECT_TRUE(found.installed) << c.program;
        EXPECT_EQ(found.packageDir, root + c.data) << c.program;
        EXPECT_EQ(found.archivePath, root + c.data + "resources.melvane") << c.program;
    }
    EXPECT_EQ(desktop::locateGameFiles("").packageDir, "");
}

TEST(GameFilesTest, AProgramBesideTheBuildMarkerUsesWhatThatBuildMadeBesideIt) {
    testsupport::TempFolder folder;
    const std::string build = folder.path() + "elsewhere";
    fs::create_directories(build);
    fs::create_directories(build + "/tests");
    std::ofstream(build + "/" + desktop::kBuildFolderMarker) << ".\nabout this file\n";
    std::ofstream(build + "/tests/" + desktop::kBuildFolderMarker) << "..\n";
    for (const std::string& program : {build + "/melvane", build + "/tests/melvane_tests"}) {
        const desktop::GameFiles found = desktop::locateGameFiles(program);
        EXPECT_FALSE(found.installed) << program;
        EXPECT_EQ(found.packageDir, build + "/package/") << program;
        EXPECT_EQ(found.archivePath, build + "/resources.melvane") << program;
    }

    // The real build folder is one, by its marker, and so is the folder of its tests.
    EXPECT_EQ(desktop::locateGameFiles(kBuild + "/melvane").archivePath, MELVANE_RESOURCE_ARCHIVE);
    EXPECT_EQ(desktop::locateGameFiles().archivePath, MELVANE_RESOURCE_ARCHIVE);
}

TEST(GameFilesTest, NoFolderOfTheBuildMachineIsInTheBuiltProgram) {
#if defined(MELVANE_SANITIZE) || defined(MELVANE_TSAN)
    // Not a program anyone ships: the sanitizers keep the sources' paths for their reports
    // (Clang's source locations and type names are not mapped by -ffile-prefix-map).
    GTEST_SKIP() << "a sanitizer build keeps its sources' paths for its reports";
#endif
    const std::string program = kBuild + "/melvane";
    if (!fs::exists(program)) GTEST_SKIP() << "build/melvane is not built";
    std::ifstream in(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kBuild), std::string::npos);
    EXPECT_EQ(bytes.find(MELVANE_SOURCE_DIR), std::string::npos);
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kBuild + "/melvane")) GTEST_SKIP() << "build/melvane is not built";
    }

    /// `cmake --install` of this build into `prefix`.
    void install(const fs::path& prefix) {
        Output out = shell(quote(MELVANE_CMAKE_COMMAND) + " --install " + quote(kBuild) +
                           " --prefix " + quote(prefix.string()));
        ASSERT_EQ(out.status, 0) << out.text;
    }

    testsupport::TempFolder folder_;
};

TEST_F(InstallTest, TheInstalledGamePlaysFromAMovedPrefixWithNothingFromTheBuild) {
    const fs::path first = fs::path(folder_.path()) / "first";
    ASSERT_NO_FATAL_FAILURE(install(first));
    const std::set<std::string> installed = filesUnder(first);
    for (const char* file :
         {"bin/melvane", "share/melvane/resources.melvane",
          "share/applications/org.vantrel.melvane.desktop",
          "share/icons/hicolor/scalable/apps/melvane.svg", "share/doc/melvane/LICENSE",
          "share/doc/melvane/FRADM_0-LICENSE.txt", "share/man/man6/melvane.6",
          "share/metainfo/org.vantrel.melvane.metainfo.xml"}) {
        EXPECT_TRUE(installed.count(file)) << file;
    }
    for (const std::string& file : installed) {
        bool known = file == "bin/melvane";
        for (const char* folder : {"share/melvane/", "share/applications/", "share/icons/hicolor/",
                                   "share/doc/melvane/", "share/man/man6/", "share/metainfo/"}) {
            known = known || file.rfind(folder, 0) == 0;
        }
        EXPECT_TRUE(known) << file << " is outside the game's folders";
    }

    // Moved one level deeper, as when a copied prefix is unpacked somewhere else.
    const fs::path prefix = fs::path(folder_.path()) / "moved" / "games";
    fs::create_directories(prefix.parent_path());
    fs::rename(first, prefix);
    const std::string program = quote((prefix / "bin" / "melvane").string());

    Output version = shell(program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.text, std::string("melvane ") + MELVANE_VERSION +
                                "\nCopyright (c) 2026 The Melvane team\nMIT licence; the font "
                                "(DejaVu Sans Condensed Bold) under the Bitstream Vera licence\n");

    const fs::path run = fs::path(folder_.path()) / "run";
    fs::create_directories(run / "data");
    std::ofstream(run / "board.txt") << "wait 16\ndump board.json\n";
    // Every file the program opens or looks at, when strace may trace it here.
    const bool traced = shell("strace -o /dev/null true").status == 0;
    // LeakSanitizer cannot run under ptrace; the other runs of the program look for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string tracer =
        traced ? "ASAN_OPTIONS=" + quote(std::string(asan ? asan : "") + ":detect_leaks=0") +
                     " strace -f -qq -e trace=%file -o trace.txt "
               : "";
    // The player's default cache folder, here in the run's folder rather than the user's.
    Output game = shell(
        "cd " + quote(run.string()) + " && XDG_CACHE_HOME=" + quote((run / "cache-home").string()) +
        " " + tracer + program + " --headless --seed 1 --data-dir data --script board.txt");
    ASSERT_EQ(game.status, 0) << game.text;
    EXPECT_NE(game.text.find("game files in " + (prefix / "share" / "melvane").string() + "/"),
              std::string::npos)
        << game.text;

    std::ifstream dumpFile(run / "board.json");
    nlohmann::json board = nlohmann::json::parse(dumpFile, nullptr, false);
    EXPECT_EQ(board["scene"], "PlayArea");
    ASSERT_TRUE(board["game"].is_object());
    EXPECT_EQ(board["game"]["slots"].size(), 12u);
    EXPECT_TRUE(fs::exists(run / "cache-home" / "melvane" / "bg.png"));
    EXPECT_FALSE(fs::exists(run / "data" / "cache"));

    if (!traced) {
        std::cout << "strace cannot trace here: the build folder check is left out\n";
        return;
    }
    std::ifstream trace(run / "trace.txt");
    std::string line, fromBuild;
    int lines = 0, reached = 0;
    for (; std::getline(trace, line); ++lines) {
        if (line.find(kBuild) == std::string::npos &&
            line.find(MELVANE_SOURCE_DIR) == std::string::npos) {
            continue;
        }
        if (++reached <= 5) fromBuild += line + "\n";
    }
    EXPECT_GT(lines, 0);
    EXPECT_EQ(reached, 0) << "the installed program reached the build or source folder:\n"
                          << fromBuild;
}

TEST_F(InstallTest, TheDesktopEntryIsValidAndItsIconIsInstalledAtEverySize) {
    const fs::path prefix = fs::path(folder_.path()) / "prefix";
    ASSERT_NO_FATAL_FAILURE(install(prefix));
    const fs::path entry = prefix / "share" / "applications" / "org.vantrel.melvane.desktop";

    Output validate = shell("desktop-file-validate " + quote(entry.string()));
    EXPECT_EQ(validate.status, 0) << validate.text;
    EXPECT_EQ(validate.text, "") << "warnings or hints";

    std::ifstream in(entry);
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.insert(line);
    EXPECT_TRUE(lines.count("Exec=melvane"));
    EXPECT_TRUE(lines.count("Icon=melvane"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / "melvane"));

    for (const std::string& size : kIconSizes) {
        const fs::path png =
            prefix / "share/icons/hicolor" / (size + "x" + size) / "apps/melvane.png";
        std::ifstream file(png, std::ios::binary);
        unsigned char header[24] = {};
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header)) << png;
        // The PNG signature, then the IHDR chunk: width and height, big-endian.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "PNG") << png;
        auto word = [&](int at) {
            return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
        };
        EXPECT_EQ(word(16), std::stoi(size)) << png;
        EXPECT_EQ(word(20), std::stoi(size)) << png;
    }
}

}  // namespace
