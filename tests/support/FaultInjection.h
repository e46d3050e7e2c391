// Faults injected into the built game's system calls (support/FaultInjection.c, preloaded):
// a test makes one, adds environment() to the run's environment, and switches rules on and off
// with set() while the game runs. Not in the sanitizer trees (they interpose the same calls):
// skipReason() says so, and a test skips with it.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

class FaultInjection {
public:
    /// "" where the library is built; else why a test that needs it must skip.
    static std::string skipReason() {
#ifdef MELVANE_FAULT_LIBRARY
        if (!std::filesystem::exists(MELVANE_FAULT_LIBRARY)) {
            return std::string("the fault-injection library is missing: ") + MELVANE_FAULT_LIBRARY;
        }
        return "";
#else
        return "no fault-injection library in a sanitizer tree (its runtime interposes the same "
               "calls)";
#endif
    }

    /// The control file lives in `folder` (an absolute path, outside what the game is shown).
    explicit FaultInjection(const std::string& folder)
        : control_((std::filesystem::path(folder) / "faults").string()) {
        set("");
    }

    /// What to add to the environment of a run of the game.
    std::map<std::string, std::string> environment() const {
#ifdef MELVANE_FAULT_LIBRARY
        return {{"LD_PRELOAD", MELVANE_FAULT_LIBRARY}, {"MELVANE_FAULTS", control_}};
#else
        return {};
#endif
    }

    /// Replaces every rule at once ("CALL ERRNO COUNT PATH" a line; "" for none). The counts
    /// start afresh in a running game at its next interposed call.
    void set(const std::string& rules) {
        const std::string tmp = control_ + ".new";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << rules;
        }
        std::filesystem::rename(tmp, control_);
    }
    /// One rule.
    void fail(const std::string& call, const std::string& error, int times,
              const std::string& path) {
        set(call + " " + error + " " + std::to_string(times) + " " + path + "\n");
    }

    /// The failures injected so far, one "CALL ERRNO PATH" a line.
    std::string hits() const {
        std::ifstream in(control_ + ".hits");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    /// Waits until a hit line contains `what`; false only after `bound` (a hang, not a timing).
    bool waitForHit(const std::string& what,
                    std::chrono::seconds bound = std::chrono::seconds(120)) const {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (hits().find(what) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    std::string control_;
};

}  // namespace testsupport
