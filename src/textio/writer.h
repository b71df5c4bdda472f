// Writing numbers and texts to a file opened for writing.
#ifndef UNITLEARN_TEXTIO_WRITER_H_
#define UNITLEARN_TEXTIO_WRITER_H_

#include "base/text.h"
#include "textio/output_file.h"

namespace unitlearn {

// The number form, one blank, then 13 10 when `line_end` is asked for.
void write_number(OutputFile& file, float value, bool line_end);

// The text's bytes unchanged, then 13 10 when `line_end` is asked for.
void write_text(OutputFile& file, const Text& text, bool line_end);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_WRITER_H_
