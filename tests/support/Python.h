// Runs Python's standard library as a peer reader and writer of our files.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/TempFolder.h"

namespace testsupport {

constexpr const char* kPython = "/usr/bin/python3";

inline bool havePython() {
    return exists(kPython);
}

struct PythonResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

/// Runs `script` with the given arguments (each quoted for the shell) and collects its output.
inline PythonResult runPython(const TempFolder& folder, const std::string& script,
                              const std::string& args) {
    const std::string scriptPath = folder.file("peer.py");
    writeText(scriptPath, script);
    const std::string command = std::string(kPython) + " '" + scriptPath + "' " + args + " 2>&1";
    PythonResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport
