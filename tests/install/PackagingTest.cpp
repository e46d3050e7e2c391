// The files that describe the game to Debian, to software centres and to its readers stay true
// to the program: the manual page and the reference name every option the program's help does,
// and every place that states the version states the one the program prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "host/desktop/CommandLine.h"
#include "support/TempFolder.h"

namespace {

const std::string kSource = MELVANE_SOURCE_DIR;

TEST(PackagingTest, TheManualPageAndTheReferenceNameEveryOptionOfTheHelp) {
    const std::string page = testsupport::readText(kSource + "/packaging/linux/melvane.6");
    const std::string reference = testsupport::readText(kSource + "/docs/command-line.md");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(reference.empty());
    const std::string usage = melvane::commandLineUsage();
    const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> options;
    for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it) {
        options.insert(it->str());
    }
    ASSERT_GE(options.size(), 10u) << usage;
    for (const std::string& name : options) {
        // roff writes every hyphen of an option as \-.
        const std::string escaped =
            "\\-\\-" + std::regex_replace(name.substr(2), std::regex("-"), "\\-");
        EXPECT_NE(page.find(escaped), std::string::npos) << name << " is not in melvane.6";
        EXPECT_NE(reference.find("`" + name), std::string::npos)
            << name << " is not in docs/command-line.md";
    }
}

TEST(PackagingTest, ThePackageTheMetainfoAndTheManualPageStateTheProgramsVersion) {
    const std::string version = MELVANE_VERSION;
    // The first line: "melvane (VERSION) unstable; urgency=medium".
    const std::string changelog = testsupport::readText(kSource + "/debian/changelog");
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')).find("melvane (" + version + ") "), 0u)
        << changelog.substr(0, changelog.find('\n'));
    // The newest release comes first.
    const std::string metainfo =
        testsupport::readText(kSource + "/packaging/linux/org.vantrel.melvane.metainfo.xml");
    std::smatch release;
    ASSERT_TRUE(std::regex_search(metainfo, release, std::regex("<release version=\"([^\"]*)\"")));
    EXPECT_EQ(release[1], version);
    const std::string page = testsupport::readText(kSource + "/packaging/linux/melvane.6");
    EXPECT_NE(page.find("\"Melvane " + version + "\""), std::string::npos);
}

/// What `command` writes on both streams, and its exit status.
std::pair<int, std::string> run(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, ""};
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    return {::pclose(pipe), text};
}

// As lintian formats it: a roff mistake (an unknown request, a line too long) is a warning.
TEST(PackagingTest, TheManualPageFormatsWithoutWarnings) {
    if (std::system("command -v man >/dev/null") != 0) GTEST_SKIP() << "man is not installed";
    const auto [status, text] =
        run("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z '" +
            kSource + "/packaging/linux/melvane.6' >/dev/null");
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, "");
}

TEST(PackagingTest, TheMetainfoPassesAppStreamsValidator) {
    if (std::system("command -v appstreamcli >/dev/null") != 0) {
        GTEST_SKIP() << "appstreamcli is not installed (scripts/setup installs it)";
    }
    const auto [status, text] = run("appstreamcli validate --pedantic --no-net '" + kSource +
                                    "/packaging/linux/org.vantrel.melvane.metainfo.xml'");
    EXPECT_EQ(status, 0) << text;
    // Issues are lines "E: ...", "W: ...", "I: ..." or "P: ...": none, not even a hint.
    EXPECT_FALSE(std::regex_search(text, std::regex("(^|\n)[EWIP]: "))) << text;
}

}  // namespace
