// The storage's path helpers: a folder's name with the separator the names inside it need, and
// the folder a path lies in.
#pragma once

#include <string>

namespace engine {

/// `dir` ending in one '/' ("" gives "/"), so that a name can be appended.
inline std::string withSeparator(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir;
}

/// The folder of `path`, with its separator ("./" for a bare name).
inline std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace engine
