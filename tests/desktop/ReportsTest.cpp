// The reports folder: the game's own reports beyond the newest five go, nothing else does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/desktop/Reports.h"

namespace melvane {
namespace {

namespace fs = std::filesystem;

// The accepted shape is "report-", a number, "-" and eight lowercase hex digits. The largest
// 64-bit value has 20 digits and must pass, while a number of 21 digits is refused.
TEST(ReportsTest, NamesOfTheGamesOwnShapeOnly) {
    EXPECT_TRUE(isReportName(newReportName(0)));
    EXPECT_TRUE(isReportName(newReportName(18446744073709551615ull)));
    EXPECT_TRUE(isReportName("report-12-0a1b2c3d"));
    // Each name breaks the shape in one place, such as capital hex digits, an empty number, or
    // seven or nine hex digits instead of eight.
    for (const char* name : {"report-12-0A1B2C3D", "report--0a1b2c3d", "report-12-0a1b2c3",
                             "report-12-0a1b2c3d0", "report-1x-0a1b2c3d", "reports", "report-12",
                             ".report-12-0a1b2c3d", "report-123456789012345678901-0a1b2c3d"}) {
        EXPECT_FALSE(isReportName(name)) << name;
    }
}

TEST(ReportsTest, PruningKeepsTheNewestFiveAndNeverTouchesAnythingElse) {
    const fs::path dir =
        fs::temp_directory_path() / ("melvane-reports-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Seven of ours, oldest first by their folder's time.
    for (int i = 0; i < 7; ++i) {
        // The number in the name falls as the time rises: report-100 is the oldest and report-94
        // the newest, so pruning by name would keep the wrong five.
        const fs::path report =
            dir / ("report-" + std::to_string(100 - i) + "-0000000" + std::to_string(i));
        fs::create_directories(report / "start");
        std::ofstream(report / "script.txt") << "seed 1\nquit\n";
        // Set after the folder is filled, because adding entries would move its modification time
        // to now.
        const struct timespec times[2] = {{1000 + i, 0}, {1000 + i, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, report.c_str(), times, 0), 0);
    }
    // Not ours: other names, a file and a link of our shape (old as can be), the link's target.
    fs::create_directories(dir / "notes");
    fs::create_directories(dir / "report-1-ZZZZZZZZ");
    std::ofstream(dir / "report-2-0000000a") << "a file";
    fs::create_directories(dir / "target");
    std::ofstream(dir / "target" / "keep.txt") << "keep";
    fs::create_directory_symlink(dir / "target", dir / "report-3-0000000b");
    const struct timespec old[2] = {{1, 0}, {1, 0}};
    // Without AT_SYMLINK_NOFOLLOW the target's time would change and the link would keep its
    // recent one.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "report-3-0000000b").c_str(), old, AT_SYMLINK_NOFOLLOW),
              0);

    pruneReports(dir.string());
    for (int i = 0; i < 7; ++i) {
        const fs::path report =
            dir / ("report-" + std::to_string(100 - i) + "-0000000" + std::to_string(i));
        // Seven less five leaves two to go, i = 0 and 1.
        EXPECT_EQ(fs::exists(report), i >= 2) << report;
    }
    // target/keep.txt would be gone if pruning had deleted through the link.
    for (const char* name :
         {"notes", "report-1-ZZZZZZZZ", "report-2-0000000a", "target/keep.txt"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "report-3-0000000b"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace melvane
