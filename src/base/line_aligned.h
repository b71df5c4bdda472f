// An allocator whose blocks start on a 64-byte cache line, so that a wide
// pass over an array from its first element splits no access across two
// lines.
#ifndef UNITLEARN_BASE_LINE_ALIGNED_H_
#define UNITLEARN_BASE_LINE_ALIGNED_H_

#include <cstddef>
#include <new>

namespace unitlearn {

inline constexpr std::size_t kCacheLine = 64;

template <typename T>
struct LineAligned {
  using value_type = T;

  LineAligned() = default;
  template <typename U>
  LineAligned(const LineAligned<U>&) noexcept {}

  // Fails as operator new does (std::bad_alloc).
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kCacheLine}));
  }
  // The unsized form: sized deallocation is not on in every compiler.
  void deallocate(T* p, std::size_t) noexcept {
    ::operator delete(p, std::align_val_t{kCacheLine});
  }

  template <typename U>
  bool operator==(const LineAligned<U>&) const noexcept {
    return true;
  }
};

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_LINE_ALIGNED_H_
