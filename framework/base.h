#pragma once
// Root of every framework object. Copies are made only through the virtual
// pair create/copyTo: clone() is create followed by copyTo, assignFrom() is
// the source's copyTo into this object, so every copy carries the state of
// the copied object's own class.
// A copyTo that runs under the copy handler (guardedCopy) turns any exception
// raised inside it into std::bad_cast; fields already copied stay copied.

#include <memory>
#include <typeinfo>

namespace telvo {

class base {
 public:
  base() = default;

  // Slots in order: create, copyTo, destructor.
  // A new default-constructed object of the receiver's own class (abstract
  // classes inherit this one, which makes a plain base).
  [[nodiscard]] virtual std::unique_ptr<base> create() const;
  // Copies the receiver's state into target (the receiver may be the target).
  virtual void copyTo(base* target) const;
  virtual ~base() = default;

  [[nodiscard]] std::unique_ptr<base> clone() const;
  // Null source: std::bad_cast and nothing changes; otherwise source->copyTo(this).
  void assignFrom(const base* source);

 protected:
  base(const base&) = default;
  base& operator=(const base&) = delete;
};

// The copy handler: runs body and turns any exception into std::bad_cast.
template <class Body>
void guardedCopy(Body&& body) {
  try {
    body();
  } catch (...) {
    throw std::bad_cast();
  }
}

}  // namespace telvo
