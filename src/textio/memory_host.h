// Files held in memory, as a directory of named files would hold them.
//
// Names are host paths ("/" between directories), resolved part by part as
// a disk resolves them: empty and "." parts stay in the same directory, ".."
// goes to the one above, every directory passed through must exist (ENOENT)
// and be no file (ENOTDIR), and a name ending in "/" must be a directory.
// So "./a//b" and "a/b" name one file.  A directory exists when it is a
// root ("" for relative names, "/" for absolute ones), lies above the
// relative root (a name of ".." parts), or holds some file.  Files behave
// as on a disk: a
// reading and a writing of one file see each other's bytes, a file opened
// for writing keeps its content until it is cut, and a file created by a
// run remains after it.
#ifndef UNITLEARN_TEXTIO_MEMORY_HOST_H_
#define UNITLEARN_TEXTIO_MEMORY_HOST_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "textio/file_host.h"

namespace unitlearn {

class MemoryHost : public FileHost {
 public:
  MemoryHost() = default;

  // Adds (or replaces) the file `name` with `bytes`.
  void add_file(const std::string& name, std::string bytes);

  // The bytes of the file `name` as they stand; nullptr when there is none.
  const std::string* file(const std::string& name) const;

  int open(const std::string& path, OpenMode mode, int* error) override;
  long read(int handle, void* buffer, std::size_t size, int* error) override;
  int write(int handle, std::string_view bytes) override;
  int truncate(int handle, int* error) override;
  int close(int handle, int* error) override;
  int info(int handle, HostFileInfo* info, int* error) override;
  bool path_info(const std::string& path, HostFileInfo* info) override;

 private:
  // Where a path leads: the key of what it names, or the errno value of a
  // resolution that fails on the way.
  struct Resolution {
    std::string name;
    int error = 0;
    bool directory_only = false;  // the path ends in "/", "." or ".."
  };
  // `check`: whether the directories on the way must exist (false when a
  // file is added, which makes them).
  Resolution resolve(const std::string& path, bool check = true) const;

  struct Node {
    std::string bytes;
    long serial;  // the node's identity within this host
  };
  struct Handle {
    std::shared_ptr<Node> node;
    std::size_t position = 0;
    bool writing = false;
    bool directory = false;  // a directory opened for reading: no bytes, only its info
  };

  bool is_directory(const std::string& name) const;
  Handle* handle(int number);
  int add_handle(Handle h);
  HostFileInfo info_of(const Node& node) const;

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::vector<Handle> handles_;  // index = handle; a closed one has no node
  long next_serial_ = 1;
};

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_MEMORY_HOST_H_
