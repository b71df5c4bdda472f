// File names: the checks every opening makes before it asks the host.
#ifndef UNITLEARN_TEXTIO_FILE_NAME_H_
#define UNITLEARN_TEXTIO_FILE_NAME_H_

#include <cstddef>
#include <string>

#include "base/text.h"

namespace unitlearn {

// The longest file name an opening takes, in characters (bytes).
inline constexpr std::size_t kLongestFileName = 129;

// Checks a file name as written and returns the host path to open.
//   - an empty name fails with 52;
//   - a drive letter and a colon in front names a drive that does not exist
//     here: 68;
//   - a character below 32, one of * ? " + , : ; < = > [ ] |, or a name of
//     more than kLongestFileName characters fails with 64.
// Both "/" and "\" separate directories; the host path uses "/".  Names are
// used as given otherwise (no upper-casing, no shortening).
std::string host_path_of(const Text& name);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_FILE_NAME_H_
