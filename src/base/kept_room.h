// A container whose copies keep the room (capacity) of what they copy.
//
// A standard copy holds only as much room as its elements need, so a copy
// of a structure that grew to a steady size allocates again as it refills
// (a copied lexicon's texts and postings, entry after entry).  With the
// room kept, the copy allocates no more than the original would.
//
// C is a standard sequence with reserve() and capacity() (std::vector,
// std::string); everything else is C's own.
#ifndef UNITLEARN_BASE_KEPT_ROOM_H_
#define UNITLEARN_BASE_KEPT_ROOM_H_

#include <utility>

namespace unitlearn {

template <typename C>
class KeptRoom : public C {
 public:
  using C::C;
  KeptRoom() = default;
  KeptRoom(const C& other) : C() { copy(other); }  // NOLINT: converts as C does
  KeptRoom(const KeptRoom& other) : C() { copy(other); }
  KeptRoom(KeptRoom&&) noexcept = default;
  KeptRoom& operator=(const KeptRoom& other) {
    if (this != &other) copy(other);
    return *this;
  }
  KeptRoom& operator=(KeptRoom&&) noexcept = default;
  ~KeptRoom() = default;

 private:
  void copy(const C& other) {
    C::reserve(other.capacity());
    C::assign(other.begin(), other.end());
  }
};

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_KEPT_ROOM_H_
