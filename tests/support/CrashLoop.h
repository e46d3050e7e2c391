// Kills a writing child process with SIGKILL at seeded random moments, again and again.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

namespace testsupport {

/// Forks a child that calls `writeOne(i)` for i = first, first + 1, ... and reports each value
/// on a pipe once the call has returned; kills it after `delay`. Returns the last value the
/// child reported as written (first - 1 when it reported none).
inline uint64_t runAndKill(uint64_t first, const std::function<void(uint64_t)>& writeOne,
                           std::chrono::microseconds delay) {
    int fds[2];
    if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        for (uint64_t i = first;; ++i) {
            writeOne(i);
            if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(3);
        }
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    uint64_t last = first - 1, value;
    while (::read(fds[0], &value, sizeof value) == sizeof value) last = value;
    ::close(fds[0]);
    return last;
}

/// The seeded kill moments: 0 to 4 ms after the start, a few of them at once.
inline std::vector<std::chrono::microseconds> killMoments(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> micros(0, 4000);
    std::vector<std::chrono::microseconds> moments;
    for (int i = 0; i < count; ++i) {
        moments.emplace_back(i % 10 == 0 ? 0 : micros(rng));
    }
    return moments;
}

}  // namespace testsupport
