// A list that holds its first N elements in itself and the rest beyond, so
// that a short list is read without following a pointer: a record whose
// list is read when another record changes (an index's back-pointers)
// then costs one cache miss, not two.
//
// Only what the lexicon's records need: T is trivially copyable; the list
// grows at the end and is cleared whole.  Pointers into it are valid until
// the next push_back or clear.  Copies are whole separate lists, with the
// room beyond kept.
#ifndef UNITLEARN_BASE_SMALL_VECTOR_H_
#define UNITLEARN_BASE_SMALL_VECTOR_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/kept_room.h"

namespace unitlearn {

template <typename T, std::size_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(N > 0);

 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t k) { return data()[k]; }
  // (*this)[k] of a list known to hold N elements or fewer, reached without
  // reading its size.
  T& held_inline(std::size_t k) { return inline_[k]; }
  const T& operator[](std::size_t k) const { return data()[k]; }

  void push_back(const T& value) {
    if (size_ < N) {
      inline_[size_++] = value;
      return;
    }
    // Past N the whole list lives beyond (the first N copied there once),
    // so that it stays one array.
    if (size_ == N) {
      overflow_.reserve(2 * N);  // once, not at N + 1 and again at 2N + 1
      overflow_.assign(inline_, inline_ + N);
    }
    overflow_.push_back(value);
    ++size_;
  }

  // Back to the elements held inline; the storage beyond is kept for the
  // next long list.
  void clear() {
    size_ = 0;
    overflow_.clear();
  }

 private:
  T* data() { return size_ <= N ? inline_ : overflow_.data(); }
  const T* data() const { return size_ <= N ? inline_ : overflow_.data(); }

  std::uint32_t size_ = 0;
  T inline_[N] = {};
  // All of them, once there are more than N; a copy keeps its room.
  KeptRoom<std::vector<T>> overflow_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_SMALL_VECTOR_H_
