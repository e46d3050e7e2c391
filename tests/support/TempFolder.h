// A temporary folder for one test, removed with everything in it when the test ends, and a
// fixture that makes it the writable path with fresh memory copies of the saved files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace testsupport {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "melvane-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern + "/";
    }
    ~TempFolder() {
        // The checkpoint worker may be writing a backup into the folder.
        engine::FileUtils::instance().checkpoints().finish();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// Ends with '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

/// Unfinished temporaries of the atomic saves in `dir` (a kill in the middle of a write leaves
/// one); they are removed as they are counted, as the next start would.
inline int takeTemporaries(const std::string& dir) {
    return engine::removeStaleTemporaries(dir);
}

/// A runtime whose storage saves in `dir` (its writable path for the runtime's life), as a
/// session on that data folder has.
inline std::unique_ptr<engine::Runtime> runtimeOn(
    const std::string& dir, engine::Checkpoints::Mode mode = engine::Checkpoints::Mode::Worker,
    std::unique_ptr<engine::FileSystem> fileSystem = nullptr) {
    engine::Storage::Options options;
    options.writablePath = dir;
    options.mode = mode;
    options.fileSystem = std::move(fileSystem);
    return std::make_unique<engine::Runtime>(std::move(options));
}

/// Boots the storage layer on an empty writable path of its own.
class StorageTest : public ::testing::Test {
protected:
    // Checkpoints are taken when a test says so (checkpoint()), never behind its back.
    void SetUp() override {
        runtime_ = runtimeOn(folder_.path(), engine::Checkpoints::Mode::Manual);
    }
    void TearDown() override {
        engine::KeyValueStore::instance().reload();
        checkpoint();
        runtime_.reset();
    }

    /// Takes the checkpoint that the saves so far are waiting for.
    static void checkpoint() { engine::FileUtils::instance().checkpoints().runNow(); }

    /// Stands for a restart: the memory copies are dropped and the files read again.
    virtual void restart() { engine::KeyValueStore::instance().reload(); }

    TempFolder folder_;
    std::unique_ptr<engine::Runtime> runtime_;  // after the folder: it goes first
};

}  // namespace testsupport
