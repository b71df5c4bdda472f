// Which file an open handle refers to, so that one file is not opened for
// writing twice under two file numbers.
#ifndef UNITLEARN_TEXTIO_FILE_IDENTITY_H_
#define UNITLEARN_TEXTIO_FILE_IDENTITY_H_

#include <sys/types.h>

namespace unitlearn {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_FILE_IDENTITY_H_
