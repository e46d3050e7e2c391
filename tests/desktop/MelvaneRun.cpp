// Running the built game as a separate process.
#include "MelvaneRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/storage/DataFolderLock.h"

namespace melvane::testing {

namespace {
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}
}  // namespace

void MelvaneRun::SetUp() {
    if (!fs::exists(fs::path(MELVANE_BINARY_DIR) / "melvane")) {
        GTEST_SKIP() << "build/melvane is not built";
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("melvane_run_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dataDir_ = dir_ / "data";
}

void MelvaneRun::TearDown() {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
}

int MelvaneRun::run(const std::vector<std::string>& args) {
    // A run without --cache-dir (a replay, say) unpacks into the test's folder, not the user's.
    std::string command = "cd " + quote(dir_.string()) +
                          " && XDG_CACHE_HOME=" + quote((dir_ / "cache-home").string()) + " " +
                          quote(std::string(MELVANE_BINARY_DIR) + "/melvane");
    for (const auto& a : args) command += " " + quote(a);
    command += " >stdout.txt 2>stderr.txt";
    int status = std::system(command.c_str());
    stdout_ = readFile("stdout.txt");
    stderr_ = readFile("stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int MelvaneRun::runScript(const std::string& script, uint64_t seed,
                          const std::vector<std::string>& extra) {
    std::string name = "script" + std::to_string(++scripts_) + ".txt";
    std::ofstream(dir_ / name) << script;
    std::vector<std::string> args{"--headless",         "--data-dir", "data",
                                  "--cache-dir",        "cache",      "--seed",
                                  std::to_string(seed), "--script",   name};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

std::string MelvaneRun::readFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

nlohmann::json MelvaneRun::readJson(const std::string& name) const {
    std::string text = readFile(name);
    if (text.empty()) return nullptr;
    return nlohmann::json::parse(text, nullptr, false);
}

std::map<std::string, std::string> MelvaneRun::dataFiles() const {
    std::map<std::string, std::string> files;
    if (!fs::exists(dataDir_)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dataDir_)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files[fs::relative(entry.path(), dataDir_).string()] = s.str();
    }
    return files;
}

std::map<std::string, std::string> savedFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The lock a running game holds is no saved state.
        if (!entry.is_regular_file() ||
            entry.path().filename() == engine::DataFolderLock::kFileName) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files[entry.path().filename().string()] = s.str();
    }
    return files;
}

nlohmann::json slotsOf(const nlohmann::json& dump) {
    if (dump.is_object() && dump.contains("game") && dump["game"].is_object()) {
        return dump["game"]["slots"];
    }
    return nlohmann::json::array();
}

}  // namespace melvane::testing
