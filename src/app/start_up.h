// What the program makes sure of before it opens a file or builds any of
// its run's state.
#ifndef UNITLEARN_APP_START_UP_H_
#define UNITLEARN_APP_START_UP_H_

namespace unitlearn {

// Opens /dev/null on each of standard input, output and error that is
// closed.  A file opened while one of them is closed would get its
// descriptor, and a report or "*Rupture*" written to standard output would
// land inside the run's result file.  Call first, before anything opens a
// file.
void open_standard_descriptors();

// Sets memory aside for ending a run that runs out of it.  From then on the
// first allocation that fails gives the reserve back and throws
// std::bad_alloc at once: the throw itself, the report and the closing of
// the files then have room, however little memory was left.  Later failing
// allocations throw std::bad_alloc as usual.  False when the reserve itself
// cannot be had: the program cannot run.  Call once, before building any
// state.
bool reserve_memory_for_ending();

// The report of a program that cannot start for lack of memory: a line
// break, the text of "Mémoire insuffisante", a line break (no location: no
// run began).  Written to standard output without taking any memory.
void report_no_memory_to_start();

}  // namespace unitlearn

#endif  // UNITLEARN_APP_START_UP_H_
