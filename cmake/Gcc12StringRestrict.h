// GCC 12 at -O3 reports a false -Wrestrict inside std::string's own copy routine
// (char_traits<char>::copy, reached through operator+(const char*, std::string&&) and
// insert): GCC bugs 105329 and 105651, fixed in GCC 13. CMakeLists.txt includes this header
// first in every C++ file built with GCC 12, so <string> is read with that one warning off: the
// standard library's code is spared and -Wrestrict still checks ours.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <string>
#pragma GCC diagnostic pop
