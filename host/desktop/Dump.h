// The dump: one JSON object describing the running game, for scripts, tests and bug reports.
// Key names are a stable contract (docs/dumps.md); new keys may appear, none change.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace melvane {

/// Everything the game shows and saves right now. Reads only: building it changes nothing.
nlohmann::json buildDump();

/// The dump as text: keys sorted, two-space indented, arrays of plain values on one line,
/// a final newline.
std::string dumpText(const nlohmann::json& dump);

/// Writes buildDump() to `path` (through writeOutputFile: never through what is at the name);
/// false and the reason in `error` when it cannot.
bool writeDump(const std::string& path, std::string& error);

}  // namespace melvane
