// Setting up a replay of a recording: its script, a data folder holding a copy of its saved
// files, and the folder its files go to.
#pragma once

#include <string>

#include "host/desktop/CommandLine.h"
#include "host/desktop/Script.h"

namespace melvane {

/// The folders of a replay. The data folder is removed at the end when the replay made it;
/// the output folder is kept: it holds what the player asked for.
struct ReplayFolders {
    std::string data;
    bool removeData = false;
    std::string out;  ///< "" when the recording writes no file

    ReplayFolders() = default;
    ReplayFolders(const ReplayFolders&) = delete;
    ReplayFolders& operator=(const ReplayFolders&) = delete;
    ~ReplayFolders();
};

/// Sets up a replay: the recording's script (which must start with its seed), a data folder
/// holding a copy of its saved files and, when its script writes files, the folder they go to.
/// Fills `run` (headless, on that folder, with that script); false and the message when the
/// recording cannot be replayed.
bool prepareReplay(const CommandLineOptions& options, CommandLineOptions& run, ParsedScript& script,
                   ReplayFolders& folders, std::string& error);

}  // namespace melvane
