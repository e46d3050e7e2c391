// A replay's script, data folder and output folder, checked and made before the run starts.
#include "host/desktop/ReplayPreparation.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "host/desktop/OutputFiles.h"
#include "host/desktop/Recording.h"
#include "host/desktop/Session.h"
#include "host/desktop/TrustedFolders.h"

namespace melvane {

ReplayFolders::~ReplayFolders() {
    if (!removeData) return;
    std::error_code ec;
    std::filesystem::remove_all(data, ec);  // links in it are removed, never followed
    if (ec) engine::log("replay: cannot remove %s: %s", data.c_str(), ec.message().c_str());
}

namespace {

std::string makeTemporaryFolder(const std::filesystem::path& parent, const char* prefix) {
    std::string pattern = absoluteFolder((parent / (std::string(prefix) + "XXXXXX")).string());
    return mkdtemp(pattern.data()) ? pattern : std::string();  // 0700
}

/// The recording's script: it starts with its seed and names at most `kMaxReplayFiles` plain
/// files. `writesFiles`: whether it names any.
bool loadReplayScript(const std::filesystem::path& folder, CommandLineOptions& run,
                      ParsedScript& script, bool& writesFiles, std::string& error) {
    run.scriptFile = (folder / "script.txt").string();
    script = loadScript(run.scriptFile, ScriptLinks::Refuse);
    if (script.error) {
        error = script.error->text();
        return false;
    }
    if (script.commands.empty() || script.commands.front().op != ScriptOp::Seed) {
        error = ScriptError{script.commands.empty() ? 0 : script.commands.front().line,
                            "a recording starts with 'seed N'"}
                    .text();
        return false;
    }
    writesFiles = false;
    uint64_t files = 0;
    for (const ScriptCommand& c : script.commands) {
        // A recording came from someone else: it never names a folder to write a report to.
        if (c.op == ScriptOp::Report) {
            error = ScriptError{c.line, "a recording does not write reports"}.text();
            return false;
        }
        if ((c.op != ScriptOp::Dump && c.op != ScriptOp::Screenshot) || c.file == kStandardOutput) {
            continue;
        }
        // A recording came from someone else: it names files, never places.
        if (!isPlainFileName(c.file)) {
            error = ScriptError{c.line,
                                "a recording writes only plain file names, not '" + c.file + "'"}
                        .text();
            return false;
        }
        writesFiles = true;
        if (++files > kMaxReplayFiles) {
            error = ScriptError{c.line, "a replay writes at most " +
                                            std::to_string(kMaxReplayFiles) + " files"}
                        .text();
            return false;
        }
    }
    return true;
}

/// The replay's data folder: a new temporary one, or the empty one the player named.
bool makeReplayDataFolder(CommandLineOptions& run, ReplayFolders& folders, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string why;
    if (run.dataDir.empty()) {
        folders.data = makeTemporaryFolder(fs::temp_directory_path(ec), "melvane-replay-");
        if (ec || folders.data.empty()) {
            error = "melvane: cannot make a temporary folder for the replay";
            return false;
        }
        folders.removeData = true;
        run.dataDir = folders.data;
        return true;
    }
    if (!isMissingOrEmpty(run.dataDir)) {
        // A replay must never write over a player's saved game.
        error = "melvane: the replay's data folder " + run.dataDir + " is not empty";
        return false;
    }
    if (fs::symlink_status(run.dataDir, ec).type() == fs::file_type::not_found &&
        !makePrivateFolder(run.dataDir, why)) {
        error = "melvane: " + why;
        return false;
    }
    if (!trustFolder(run.dataDir, "the replay's data folder", FolderOrigin::Named, why)) {
        error = "melvane: " + why;
        return false;
    }
    folders.data = run.dataDir;
    return true;
}

/// The folder the replay's files go to: --out (private, made when missing), else a new one
/// beside the data folder when the script writes files, else none.
bool makeReplayOutFolder(const CommandLineOptions& options, bool writesFiles,
                         ReplayFolders& folders, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string why;
    if (!options.outDir.empty()) {
        if (fs::symlink_status(options.outDir, ec).type() == fs::file_type::not_found &&
            !makePrivateFolder(options.outDir, why)) {
            error = "melvane: --out: " + why;
            return false;
        }
        if (!isPrivateFolder(options.outDir, why)) {
            error = "melvane: --out: " + why;
            return false;
        }
        folders.out = absoluteFolder(options.outDir);
    } else if (writesFiles) {
        const fs::path beside = fs::path(absoluteFolder(folders.data)).parent_path();
        folders.out = makeTemporaryFolder(beside, "melvane-replay-out-");
        if (folders.out.empty()) {
            error = "melvane: cannot make a folder for the replay's files in " + beside.string();
            return false;
        }
    }
    return true;
}

}  // namespace

bool prepareReplay(const CommandLineOptions& options, CommandLineOptions& run, ParsedScript& script,
                   ReplayFolders& folders, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path folder(options.replayDir);
    bool writesFiles = false;
    if (!loadReplayScript(folder, run, script, writesFiles, error)) return false;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder / "start", ec))) {
        error = "melvane: " + options.replayDir + " is no recording: it has no start/ folder";
        return false;
    }
    if (!makeReplayDataFolder(run, folders, error)) return false;
    std::string why;
    // Before the session that will own the folder is built: its seam's real file system.
    if (!copyRecordedFiles((folder / "start").string(), run.dataDir, engine::realFileSystem(),
                           why)) {
        error = "melvane: " + options.replayDir + " cannot be replayed: " + why;
        return false;
    }
    if (!makeReplayOutFolder(options, writesFiles, folders, error)) return false;
    engine::log("replaying %s in %s", options.replayDir.c_str(), run.dataDir.c_str());
    // A report carries the log's tail beside its script; its script ends where it was written.
    if (fs::symlink_status(folder / "log.txt", ec).type() != fs::file_type::not_found) {
        uint64_t frames = 0;
        for (const ScriptCommand& c : script.commands) {
            if (c.op == ScriptOp::Frames) frames += c.frames;
        }
        engine::log("replay: a report written at frame %llu; it plays to that frame",
                    static_cast<unsigned long long>(frames));
    }
    if (!folders.out.empty()) engine::log("replay: its files go to %s", folders.out.c_str());
    return true;
}

}  // namespace melvane
