// The two speed targets, each printed with its ratio to its floor measured
// in the same run:
//   - the saturated step (curves included) against its floor kernels
//     (floor_kernels.h), each process's figures its medians over several
//     runs, and the figure the median over several processes (a single
//     process can land on a slow or a fast memory layout);
//   - report mode 1's trace records of the workload's own saturated steps
//     written through the result file, against a plain loop of 512-byte
//     writes of the same bytes.
#ifndef UNITLEARN_BENCH_TARGETS_H_
#define UNITLEARN_BENCH_TARGETS_H_

namespace unitlearn::bench {

// The argument that makes the bench program one of the step's processes.
inline constexpr const char kStepProcessArgument[] = "--step-process";

// The argument that prints the trace's target alone (for timing a writer
// against another build of it).
inline constexpr const char kTraceTargetArgument[] = "--trace-target";

// Measures the trace and prints its target line.
void print_trace_target();

// One step process: measures, prints its figures on one line, returns the
// exit status.
int run_step_process();

// Starts the step processes (this program, `self`, again), measures the
// trace, and prints both targets.
void print_targets(const char* self);

}  // namespace unitlearn::bench

#endif  // UNITLEARN_BENCH_TARGETS_H_
