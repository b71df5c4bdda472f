// Allocators whose blocks start on a boundary: a 64-byte cache line, so
// that a wide pass over an array from its first element splits no access
// across two lines; or a 4096-byte page, so that no wide store into an
// array of up to a page splits across two pages (such a store costs many
// times a plain one, and where an array falls is the allocator's choice).
#ifndef UNITLEARN_BASE_LINE_ALIGNED_H_
#define UNITLEARN_BASE_LINE_ALIGNED_H_

#include <cstddef>
#include <new>

namespace unitlearn {

inline constexpr std::size_t kCacheLine = 64;
inline constexpr std::size_t kPage = 4096;

template <typename T, std::size_t Alignment>
struct AlignedTo {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = AlignedTo<U, Alignment>;
  };

  AlignedTo() = default;
  template <typename U>
  AlignedTo(const AlignedTo<U, Alignment>&) noexcept {}

  // Fails as operator new does (std::bad_alloc).
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{Alignment}));
  }
  // The unsized form: sized deallocation is not on in every compiler.
  void deallocate(T* p, std::size_t) noexcept {
    ::operator delete(p, std::align_val_t{Alignment});
  }

  template <typename U>
  bool operator==(const AlignedTo<U, Alignment>&) const noexcept {
    return true;
  }
};

template <typename T>
using LineAligned = AlignedTo<T, kCacheLine>;
template <typename T>
using PageAligned = AlignedTo<T, kPage>;

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_LINE_ALIGNED_H_
