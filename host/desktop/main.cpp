// melvane: the game on the desktop, in a window or headless (see host/desktop/CommandLine.h).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/desktop/CommandLineApp.h"
#include "host/desktop/StopSignals.h"

int main(int argc, char** argv) {
    // First, before any thread: every thread started later inherits the dispositions.
    melvane::installStopSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return melvane::runCommandLine(args);
    } catch (const std::exception& e) {
        std::cerr << "melvane: internal error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "melvane: internal error\n";
    }
    return melvane::kExitInternalError;
}
