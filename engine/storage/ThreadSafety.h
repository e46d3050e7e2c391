// Clang's thread-safety analysis for the storage layer: which lock guards what, checked at
// compile time with -Wthread-safety (other compilers read the annotations as nothing). The
// standard mutex carries no annotations, so the storage locks with these two small wrappers.
#pragma once

#include <mutex>

#if defined(__clang__)
#define MELVANE_TSA(x) __attribute__((x))
#else
#define MELVANE_TSA(x)
#endif

#define CAPABILITY(x) MELVANE_TSA(capability(x))
#define SCOPED_CAPABILITY MELVANE_TSA(scoped_lockable)
#define GUARDED_BY(x) MELVANE_TSA(guarded_by(x))
#define REQUIRES(...) MELVANE_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) MELVANE_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) MELVANE_TSA(acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MELVANE_TSA(try_acquire_capability(__VA_ARGS__))
#define RELEASE(...) MELVANE_TSA(release_capability(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) MELVANE_TSA(acquired_before(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS MELVANE_TSA(no_thread_safety_analysis)

namespace engine {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

/// Holds `mutex` from construction to destruction, and may let go of it in between (unlock,
/// lock): what std::condition_variable_any waits with.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    void lock() ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }
    void unlock() RELEASE() {
        held_ = false;
        mutex_.unlock();
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

/// Runs `step` with the held `mutex` let go, and holds it again when it returns, also when
/// `step` throws: the slow part of a step (file-system calls) runs without the lock, and the
/// holder around it finds the mutex held as it expects. `step` must touch nothing the mutex
/// guards (the analysis checks it as a function of its own).
template <typename Step>
void withoutLock(Mutex& mutex, Step&& step) REQUIRES(mutex) {
    mutex.unlock();
    try {
        step();
    } catch (...) {
        mutex.lock();
        throw;
    }
    mutex.lock();
}

}  // namespace engine
