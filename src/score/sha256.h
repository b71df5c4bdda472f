// SHA-256 (FIPS 180-4) of a byte string, as lowercase hex: the checksum a
// study keeps of each result file, made on the run's thread.
#ifndef UNITLEARN_SCORE_SHA256_H_
#define UNITLEARN_SCORE_SHA256_H_

#include <string>
#include <string_view>

namespace unitlearn {

std::string sha256_hex(std::string_view bytes);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_SHA256_H_
