/*
 * Keeps files in a map from resolved path to shared node; directories are not stored but follow
 * from the keys. Calls that take a path resolve it first, so that different spellings reach one
 * key. open() puts a reference to the node into a handle slot, and read, write and truncate reach
 * the bytes through that slot, each handle with its own position, until close() frees the slot for
 * reuse.
 */
#include "textio/memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace unitlearn {

namespace {

// Memory files do not live on any device of the host.
constexpr dev_t kMemoryDevice = static_cast<dev_t>(-1);

}  // namespace

// Builds the key part by part: "a/./b/../c" becomes "a/c", and with `check` both "a" and "a/b"
// must be directories on the way. On such a failure `name` stays empty.
MemoryHost::Resolution MemoryHost::resolve(const std::string& path, bool check) const {
  Resolution r;
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;  // the directory reached so far
  auto key = [&] {
    std::string name = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) name += '/';
      name += parts[i];
    }
    return name;
  };
  std::size_t start = absolute ? 1 : 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    bool last = slash == std::string::npos;
    std::string part = path.substr(start, last ? std::string::npos : slash - start);
    if (part.empty() || part == ".") {
      if (last) r.directory_only = true;
    } else if (part == "..") {
      // At the root there is nothing to drop: a relative path keeps the "..", so "a/../../x" gives
      // "../x", while "/../x" gives "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      if (last) r.directory_only = true;
    } else {
      parts.push_back(part);
      if (!last && check) {
        std::string directory = key();
        // Tested before is_directory(), which is also false for a plain file and would turn
        // ENOTDIR into ENOENT.
        if (files_.count(directory) != 0) {
          r.error = ENOTDIR;
          return r;
        }
        if (!is_directory(directory)) {
          r.error = ENOENT;
          return r;
        }
      }
    }
    if (last) break;
    start = slash + 1;
  }
  r.name = key();
  if (r.directory_only && files_.count(r.name) != 0) r.error = ENOTDIR;
  return r;
}

// Replacing a file makes a new node with a new serial; handles still open on the old node keep its
// bytes.
void MemoryHost::add_file(const std::string& name, std::string bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  node->serial = next_serial_++;
  files_[resolve(name, false).name] = std::move(node);
}

const std::string* MemoryHost::file(const std::string& name) const {
  auto found = files_.find(resolve(name).name);
  return found == files_.end() ? nullptr : &found->second->bytes;
}

bool MemoryHost::is_directory(const std::string& name) const {
  if (name.empty() || name == "/") return true;
  // Above the relative root: "..", "../..", ...
  bool above = true;
  // Each step covers ".." and the slash after it: "../.." passes at 0 and 3, "../a" fails at 3,
  // and "..a" fails at 0.
  for (std::size_t i = 0; i < name.size(); i += 3) {
    if (name.compare(i, 2, "..") != 0 || (i + 2 < name.size() && name[i + 2] != '/')) {
      above = false;
      break;
    }
  }
  if (above) return true;
  std::string prefix = name == "/" ? name : name + "/";
  // Keys that start with the prefix sort together from this point, so one look is enough: for "a",
  // the key "a/b" counts, but "ab" does not.
  auto after = files_.lower_bound(prefix);
  return after != files_.end() && after->first.compare(0, prefix.size(), prefix) == 0;
}

// Gives nullptr for a number out of range or a closed slot, which the callers report as EBADF. The
// pointer holds only until add_handle() grows the vector.
MemoryHost::Handle* MemoryHost::handle(int number) {
  if (number < 0 || static_cast<std::size_t>(number) >= handles_.size()) return nullptr;
  Handle& h = handles_[static_cast<std::size_t>(number)];
  return h.node || h.directory ? &h : nullptr;
}

HostFileInfo MemoryHost::info_of(const Node& node) const {
  HostFileInfo info;
  info.is_regular = true;
  // The serial stands in for an inode number, so every handle on one node reports the same
  // identity.
  info.identity = FileIdentity{kMemoryDevice, static_cast<ino_t>(node.serial)};
  return info;
}

int MemoryHost::open(const std::string& path, OpenMode mode, int* error) {
  Resolution r = resolve(path);
  if (r.error != 0) {
    *error = r.error;
    return -1;
  }
  const std::string& name = r.name;
  Handle h;
  if (is_directory(name)) {
    // As on a disk, a directory opens for reading (and reads as no file).
    if (mode != OpenMode::kRead) {
      *error = EISDIR;
      return -1;
    }
    h.directory = true;
    return add_handle(std::move(h));
  }
  auto found = files_.find(name);
  if (mode == OpenMode::kCreateWrite) {
    if (found != files_.end()) {
      *error = EEXIST;
      return -1;
    }
    std::size_t slash = name.find_last_of('/');
    // The parent of "a/b" is "a", of "x" the relative root "", and of "/x" the root "/", whose
    // slash must stay.
    std::string directory = slash == std::string::npos ? "" : name.substr(0, slash == 0 ? 1 : slash);
    if (!is_directory(directory)) {
      *error = ENOENT;
      return -1;
    }
    if (r.directory_only) {
      *error = EISDIR;
      return -1;
    }
    auto node = std::make_shared<Node>();
    node->serial = next_serial_++;
    found = files_.emplace(name, std::move(node)).first;
  } else if (found == files_.end()) {
    *error = ENOENT;
    return -1;
  }
  h.node = found->second;
  h.writing = mode != OpenMode::kRead;
  return add_handle(std::move(h));
}

int MemoryHost::add_handle(Handle h) {
  // The lowest free slot is taken first, so a number kept after close() may later mean another
  // file.
  auto free_slot = std::find_if(handles_.begin(), handles_.end(),
                                [](const Handle& slot) { return !slot.node && !slot.directory; });
  if (free_slot != handles_.end()) {
    *free_slot = std::move(h);
    return static_cast<int>(free_slot - handles_.begin());
  }
  handles_.push_back(std::move(h));
  return static_cast<int>(handles_.size() - 1);
}

long MemoryHost::read(int number, void* buffer, std::size_t size, int* error) {
  Handle* h = handle(number);
  if (h == nullptr || h->writing) {
    *error = EBADF;
    return -1;
  }
  if (h->directory) {
    *error = EISDIR;
    return -1;
  }
  const std::string& bytes = h->node->bytes;
  // The position can lie past the end when another handle has cut the file; without this test the
  // subtraction below would wrap.
  if (h->position >= bytes.size()) return 0;
  std::size_t n = std::min(size, bytes.size() - h->position);
  std::memcpy(buffer, bytes.data() + h->position, n);
  h->position += n;
  return static_cast<long>(n);
}

int MemoryHost::write(int number, std::string_view data) {
  Handle* h = handle(number);
  if (h == nullptr || !h->writing) return EBADF;
  std::string& bytes = h->node->bytes;
  // As on a disk, a write past the end leaves a gap of zero bytes.
  if (bytes.size() < h->position + data.size()) bytes.resize(h->position + data.size(), '\0');
  // The bytes already reach far enough here, so this overwrites in place: 5 bytes at position 4 of
  // a 6-byte file first grow it to 9.
  bytes.replace(h->position, data.size(), data);
  h->position += data.size();
  return 0;
}

int MemoryHost::truncate(int number, int* error) {
  Handle* h = handle(number);
  if (h == nullptr || !h->writing) {
    *error = EBADF;
    return -1;
  }
  // The position stays: after 10 bytes written and a cut, the next write starts at 10, behind ten
  // zero bytes.
  h->node->bytes.clear();
  return 0;
}

int MemoryHost::close(int number, int* error) {
  Handle* h = handle(number);
  if (h == nullptr) {
    *error = EBADF;
    return -1;
  }
  // The node lives on while the map or another handle holds it. Position and mode may stay stale,
  // since add_handle() overwrites the whole slot.
  h->node.reset();
  h->directory = false;
  return 0;
}

int MemoryHost::info(int number, HostFileInfo* info, int* error) {
  Handle* h = handle(number);
  if (h == nullptr) {
    *error = EBADF;
    return -1;
  }
  if (h->directory) {
    *info = HostFileInfo{};
    info->is_directory = true;
  } else {
    *info = info_of(*h->node);
  }
  return 0;
}

// A path that fails to resolve and a name that is not there both give false, with `info` left
// untouched.
bool MemoryHost::path_info(const std::string& path, HostFileInfo* info) {
  Resolution r = resolve(path);
  if (r.error != 0) return false;
  const std::string& name = r.name;
  if (is_directory(name)) {
    *info = HostFileInfo{};
    info->is_directory = true;
    return true;
  }
  auto found = files_.find(name);
  if (found == files_.end()) return false;
  *info = info_of(*found->second);
  return true;
}

}  // namespace unitlearn
