/*
 * Applies its checks in a fixed order, so a name with several faults fails with the code of the
 * first check it meets.
 */
#include "textio/file_name.h"

#include <cstring>

#include "base/failure.h"

namespace unitlearn {

namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string host_path_of(const Text& name) {
  if (name.empty()) raise_failure(FailureCode::kBadFileNameOrNumber);
  // This must precede the character scan, which also refuses a colon: "C:X" fails with
  // kDeviceUnavailable, "CC:X" with kBadFileName.
  if (name.size() >= 2 && is_letter(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    raise_failure(FailureCode::kDeviceUnavailable);
  }
  for (unsigned char c : name) {
    if (c < 32 || std::strchr("*?\"+,:;<=>[]|", c) != nullptr) {
      raise_failure(FailureCode::kBadFileName);
    }
  }
  if (name.size() > kLongestFileName) raise_failure(FailureCode::kBadFileName);
  std::string host = name;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

}  // namespace unitlearn
