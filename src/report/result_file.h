// The result file's blocks: trace records, the final lexicon, the curves.
#ifndef UNITLEARN_REPORT_RESULT_FILE_H_
#define UNITLEARN_REPORT_RESULT_FILE_H_

#include "engine/lexicon.h"
#include "engine/percept.h"
#include "engine/stream_window.h"
#include "report/learning_curves.h"
#include "textio/output_file.h"

namespace unitlearn {

// One step's record: step_count, chars_read, the first 50 characters of the
// window, percept_size, percept_text, the number of pairs, then each slot's
// unit text and weight (slots whose weight is 0 or above).
void write_trace_record(OutputFile& file, float step_count, const StreamWindow& stream,
                        float percept_size, const PerceptScan& scan, const Lexicon& lexicon);

// The number of pairs, then the pairs, as in a trace record.
void write_final_lexicon(OutputFile& file, const Lexicon& lexicon);

// "curves", then for each target its ten column values.
void write_curves_block(OutputFile& file, float target_count, LearningCurves& curves);

}  // namespace unitlearn

#endif  // UNITLEARN_REPORT_RESULT_FILE_H_
