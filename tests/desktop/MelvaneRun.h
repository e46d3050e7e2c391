// Runs the built build/melvane in a fresh folder of its own and reads what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace melvane::testing {

namespace fs = std::filesystem;

/// A temporary folder holding the run's data dir, cache dir, scripts and outputs.
class MelvaneRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs melvane with `args` (paths relative to the folder); the exit status.
    int run(const std::vector<std::string>& args);
    /// Writes `script` to a file and runs it headless on this folder's data and cache dirs,
    /// with --seed `seed`, plus `extra` arguments.
    int runScript(const std::string& script, uint64_t seed = 7,
                  const std::vector<std::string>& extra = {});
    nlohmann::json readJson(const std::string& name) const;
    std::string readFile(const std::string& name) const;
    /// Name and content of every file under the data dir.
    std::map<std::string, std::string> dataFiles() const;

    fs::path dir_;
    fs::path dataDir_;
    std::string stdout_, stderr_;
    int scripts_ = 0;
};

/// Name and content of the plain files at the top of `dir`: the saved game, without the
/// unpacked cache and the data folder's lock.
std::map<std::string, std::string> savedFiles(const fs::path& dir);

/// The slot entries of a dump's "game.slots", or an empty array.
nlohmann::json slotsOf(const nlohmann::json& dump);

}  // namespace melvane::testing
