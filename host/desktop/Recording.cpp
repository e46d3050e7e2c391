// Writing a recording.
#include "host/desktop/Recording.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "engine/storage/DataFolderLock.h"
#include "engine/storage/FileUtils.h"
#include "host/desktop/Script.h"

namespace melvane {

namespace fs = std::filesystem;

namespace {

// The shortest text that reads back as the same float, so a replayed touch lands exactly
// where the recorded one did.
std::string exact(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : "0";
}

// Neither a lock nor the temporary of a save that was cut short is saved state.
bool isSavedFile(const fs::path& name) {
    return name != engine::DataFolderLock::kFileName && !engine::isExclusiveFileName(name.string());
}

}  // namespace

bool isMissingOrEmpty(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return !ec;
    return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec;
}

bool copySavedFiles(const std::string& from, const std::string& to, std::string& error) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        error = "cannot make " + to + ": " + ec.message();
        return false;
    }
    if (!fs::exists(from, ec)) return true;  // a first start: nothing saved yet
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (!it->is_regular_file(ec) || !isSavedFile(path.filename())) continue;
        fs::copy_file(path, fs::path(to) / path.filename(), fs::copy_options::overwrite_existing,
                      ec);
        if (ec) {
            error = "cannot copy " + path.string() + " to " + to + ": " + ec.message();
            return false;
        }
    }
    if (ec) {
        error = "cannot read " + from + ": " + ec.message();
        return false;
    }
    return true;
}

std::unique_ptr<Recorder> Recorder::start(const std::string& folder, const std::string& dataDir,
                                          uint64_t seed, std::string& error) {
    if (!isMissingOrEmpty(folder)) {
        error = "the recording folder " + folder + " is not empty";
        return nullptr;
    }
    if (!copySavedFiles(dataDir, (fs::path(folder) / "start").string(), error)) return nullptr;
    std::string path = (fs::path(folder) / "script.txt").string();
    std::ofstream script(path, std::ios::binary | std::ios::trunc);
    if (!script) {
        error = "cannot write " + path;
        return nullptr;
    }
    script << "seed " << seed << "\n";
    script.flush();
    return std::unique_ptr<Recorder>(new Recorder(std::move(script)));
}

void Recorder::line(const std::string& text) {
    if (finished_) return;
    // One command steps at most kMaxScriptFrames.
    while (pendingFrames_ > 0) {
        uint64_t n = std::min<uint64_t>(pendingFrames_, kMaxScriptFrames);
        script_ << "frames " << n << "\n";
        pendingFrames_ -= n;
    }
    script_ << text << "\n";
    script_.flush();
}

void Recorder::touch(engine::TouchPhase phase, engine::Vec2 design) {
    line("touch " + std::string(kTouchPhaseNames[static_cast<int>(phase)]) + " " + exact(design.x) +
         " " + exact(design.y));
}

void Recorder::adAvailable(bool available) {
    line(available ? "ad available yes" : "ad available no");
}

void Recorder::adWatched() {
    line("ad watch");
}

void Recorder::adClosed() {
    line("ad close");
}

void Recorder::background() {
    line("background");
}

void Recorder::foreground() {
    line("foreground");
}

void Recorder::unpacked() {
    line("unpacked");
}

bool Recorder::finish() {
    if (finished_) return static_cast<bool>(script_);
    line("quit");
    finished_ = true;
    script_.close();
    return !script_.fail();
}

}  // namespace melvane
