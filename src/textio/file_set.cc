/*
 * Maps file numbers to slots that own an input or an output file, and turns misuse of a number
 * into a failure code. Opening checks the name first, then the number, and only then opens through
 * the host. input() and output() return references into the slot, which must not be used after
 * that number is closed. Both treat an output file that is no longer open as absent.
 */
#include "textio/file_set.h"

#include "textio/file_name.h"

namespace unitlearn {

FileSet::Slot& FileSet::checked_new_slot(long number) {
  if (number < 1 || number > kMaxFileNumber) raise_failure(FailureCode::kBadFileNameOrNumber);
  Slot& slot = slots_[static_cast<std::size_t>(number)];
  // A file dropped after a failed write-out no longer holds its number.
  if (slot.output && !slot.output->is_open()) slot.output.reset();
  if (slot.open()) raise_failure(FailureCode::kFileAlreadyOpen);
  return slot;
}

void FileSet::open_for_reading(const Text& name, long number) {
  std::string path = host_path_of(name);
  Slot& slot = checked_new_slot(number);
  slot.input = InputFile::open(host_, path);
}

void FileSet::open_for_writing(const Text& name, long number) {
  std::string path = host_path_of(name);
  Slot& slot = checked_new_slot(number);
  HostFileInfo info;
  // Comparing identities instead of names also catches one file reached by two paths. Files open
  // for reading count too, so a file being read cannot be opened for writing here; a path that
  // names nothing skips the comparison.
  if (host_.path_info(path, &info)) {
    const FileIdentity& identity = info.identity;
    for (const Slot& other : slots_) {
      if ((other.input && other.input->identity() == identity) ||
          (other.output && other.output->is_open() && other.output->identity() == identity)) {
        raise_failure(FailureCode::kFileAlreadyOpen);
      }
    }
  }
  slot.output = OutputFile::open(host_, path);
}

InputFile& FileSet::input(long number) {
  if (number < 1 || number > kMaxFileNumber) raise_failure(FailureCode::kBadFileNameOrNumber);
  Slot& slot = slots_[static_cast<std::size_t>(number)];
  // Tested before the missing input, so that reading from a number open for writing gives
  // kInputPastEnd and not kBadFileNameOrNumber.
  if (slot.output && slot.output->is_open()) raise_failure(FailureCode::kInputPastEnd);
  if (!slot.input) raise_failure(FailureCode::kBadFileNameOrNumber);
  return *slot.input;
}

OutputFile& FileSet::output(long number) {
  if (number < 1 || number > kMaxFileNumber) raise_failure(FailureCode::kBadFileNameOrNumber);
  Slot& slot = slots_[static_cast<std::size_t>(number)];
  if (slot.input) raise_failure(FailureCode::kBadFileMode);
  if (!slot.output || !slot.output->is_open()) raise_failure(FailureCode::kBadFileNameOrNumber);
  return *slot.output;
}

void FileSet::close_file(long number) {
  // A number out of range or an empty slot is passed over silently, which lets close_all_files try
  // every number.
  if (number < 1 || number > kMaxFileNumber) return;
  Slot& slot = slots_[static_cast<std::size_t>(number)];
  slot.input.reset();
  if (slot.output) {
    // The slot is freed whether or not the closing succeeds.
    std::unique_ptr<OutputFile> file = std::move(slot.output);
    file->close();
  }
}

void FileSet::close_all_files(const std::function<void(const Failure&)>& on_failure) {
  for (long number = 1; number <= kMaxFileNumber; ++number) {
    // The try stands inside the loop so that one failed closing does not keep the later files
    // open.
    try {
      close_file(number);
    } catch (const Failure& failure) {
      on_failure(failure);
    }
  }
}

}  // namespace unitlearn
