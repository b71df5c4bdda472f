#include "app/run_session.h"

#include <exception>
#include <memory>

#include "app/run_driver.h"
#include "base/check_point.h"

namespace unitlearn {

int run_session(FileHost& host, Console& console, RunEvents& events, const EndingIO& io,
                RunObserver* observer) {
  return run_in_session(host, console, events, io, [](RunState& state) { run(state); },
                        observer);
}

int run_in_session(FileHost& host, Console& console, RunEvents& events, const EndingIO& io,
                   const std::function<void(RunState&)>& body, RunObserver* observer) {
  ActiveRunEvents active(events);
  // The file set holds no allocation of its own; everything else of the
  // run is allocated inside the ending's protection.
  FileSet files(host);
  std::exception_ptr from_observer;
  int status = run_and_end(files, io, [&] {
    auto state = std::make_unique<RunState>(console, files, observer);
    try {
      body(*state);
    } catch (const Failure&) {
      throw;
    } catch (const BreakRequest&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // The observer's own exception: the run ends as after a break.
      from_observer = std::current_exception();
      throw BreakRequest{};
    }
  });
  if (from_observer) std::rethrow_exception(from_observer);
  return status;
}

}  // namespace unitlearn
