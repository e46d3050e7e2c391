// A set of paths that more than one thread may use: the storage layer's "say it once" lists
// (the files whose saves or syncs are failing) and the like.
#pragma once

#include <set>
#include <string>

#include "engine/storage/ThreadSafety.h"

namespace engine {

class PathSet {
public:
    /// True when `path` was not in the set yet.
    bool add(const std::string& path) {
        MutexLock lock(mutex_);
        return paths_.insert(path).second;
    }
    /// True when `path` was in the set.
    bool remove(const std::string& path) {
        MutexLock lock(mutex_);
        return paths_.erase(path) > 0;
    }

    bool contains(const std::string& path) const {
        MutexLock lock(mutex_);
        return paths_.count(path) > 0;
    }
    void clear() {
        MutexLock lock(mutex_);
        paths_.clear();
    }

private:
    mutable Mutex mutex_;
    std::set<std::string> paths_ GUARDED_BY(mutex_);
};

}  // namespace engine
