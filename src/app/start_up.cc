#include "app/start_up.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "base/failure.h"
#include "textio/host_calls.h"

namespace unitlearn {

namespace {

// Enough for the exception object, the report and the growth of the heap
// that a small allocation asks of the system (over 128 KiB at a time); a
// block this large is mapped on its own, so giving it back returns it to
// the system at once.
constexpr std::size_t kReserveBytes = 256 * 1024;

// Set once by reserve_memory_for_ending(); given back and cleared only by
// give_back_reserve(), the new-handler, which runs in the thread whose
// allocation failed (the program has one).
void* g_reserve = nullptr;

void give_back_reserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd`: those below it are open.  Should
    // /dev/null be missing, the root directory holds the place (nothing
    // written to it arrives anywhere).  No signal handler exists yet, so
    // nothing interrupts these calls.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) ::open("/", O_RDONLY);
  }
}

bool reserve_memory_for_ending() {
  g_reserve = std::malloc(kReserveBytes);
  if (g_reserve == nullptr) return false;
  std::set_new_handler(give_back_reserve);
  return true;
}

void report_no_memory_to_start() {
  write_all(1, "\r\n");
  write_all(1, failure_text(FailureCode::kOutOfMemory));
  write_all(1, "\r\n");
}

}  // namespace unitlearn
