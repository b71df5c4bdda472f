// The host calls that a signal may interrupt, each retried in one place.
//
// A run's signals (a break, a pause, the screen's refresh timer) are
// installed without SA_RESTART, so that a read waiting on a slow source
// returns to a check point.  Every call that such a signal can cut short is
// made through one of these wrappers; no other code loops on EINTR.
#ifndef UNITLEARN_TEXTIO_HOST_CALLS_H_
#define UNITLEARN_TEXTIO_HOST_CALLS_H_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace unitlearn {

// openat(), retried while interrupted; a check point comes before each
// retry, so that a break ends an open that waits (a named pipe that no
// program has opened for writing yet).  Returns the descriptor, or -1 with
// errno set.
int robust_open(int directory_fd, const char* path, int flags, mode_t mode = 0);

// read(), retried while interrupted; a check point (check_break) comes
// before each retry, so that a break ends a read that waits on a pipe.
ssize_t robust_read(int fd, void* buffer, std::size_t size);

// write() until every byte is written.  Returns 0, or the errno value of the
// refusal (ENOSPC for a write that made no progress).
int write_all(int fd, std::string_view bytes);

// ftruncate(fd, 0), retried while interrupted.  Returns 0 or -1 with errno.
int robust_truncate(int fd);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_HOST_CALLS_H_
