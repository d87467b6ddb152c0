#pragma once
// An owning list of framework objects. The list holds element pointers in
// insertion order and owns every element: clear(), read() into it, copying
// into it and its destruction delete the elements, first to last. Copying a
// list clones every element; copying a list onto itself changes nothing.
// Indexed access is bounds-checked and raises std::out_of_range
// ("invalid vector<T> subscript"). Null elements are refused.
// Its own stream form is the streamable header only; the set classes add
// their elements' forms.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/names.h"
#include "framework/streamable.h"

namespace telvo {

template <class Pointer, int Instance = 1>
class streamableVector : public streamable {
  static_assert(std::is_pointer_v<Pointer>, "a streamableVector holds element pointers");

 public:
  using element_type = std::remove_pointer_t<Pointer>;

  streamableVector() : streamable(names::streamableVector()) {}
  streamableVector(const streamableVector&) = delete;

  // Slots: create, copyTo, destructor, className, write, read, typeCode.
  [[nodiscard]] std::unique_ptr<base> create() const override {
    return std::make_unique<streamableVector>();
  }
  void copyTo(base* target) const override;
  ~streamableVector() override { clear(); }
  [[nodiscard]] const std::string& className() const override {
    return names::streamableVector();
  }
  void write(buffer& b) const override { streamable::write(b); }
  void read(buffer& b) override {
    clear();
    streamable::read(b);
  }
  [[nodiscard]] std::int32_t typeCode() const override { return codes::streamableVector; }

  // Deletes every element, first to last, and empties the list.
  void clear() {
    for (auto& element : elements_) element.reset();
    elements_.clear();
  }

  // Appends an element (the list takes it over) and returns it.
  Pointer push_back(std::unique_ptr<element_type> element) {
    if (!element) throw std::invalid_argument("a set cannot hold a null element");
    elements_.push_back(std::move(element));
    return elements_.back().get();
  }
  // Builds an element of class U in place, appends it and returns it.
  template <class U = element_type, class... Args>
  U* emplace(Args&&... args) {
    auto element = std::make_unique<U>(std::forward<Args>(args)...);
    U* raw = element.get();
    push_back(std::move(element));
    return raw;
  }

  [[nodiscard]] Pointer at(std::size_t index) const {
    if (index >= elements_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return elements_[index].get();
  }
  [[nodiscard]] std::size_t size() const { return elements_.size(); }
  [[nodiscard]] bool empty() const { return elements_.empty(); }
  void reserve(std::size_t n) { elements_.reserve(n); }

  // The elements in order, as pointers (for range-for). A hand-written view:
  // clang 14 cannot compile libstdc++ 12's std::views over this vector.
  class itemView {
   public:
    using storage = std::vector<std::unique_ptr<element_type>>;
    class iterator {
     public:
      explicit iterator(typename storage::const_iterator at) : at_(at) {}
      Pointer operator*() const { return at_->get(); }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      bool operator==(const iterator&) const = default;

     private:
      typename storage::const_iterator at_;
    };
    explicit itemView(const storage& elements) : elements_(elements) {}
    [[nodiscard]] iterator begin() const { return iterator(elements_.begin()); }
    [[nodiscard]] iterator end() const { return iterator(elements_.end()); }

   private:
    const storage& elements_;
  };
  [[nodiscard]] itemView items() const { return itemView(elements_); }

 private:
  std::vector<std::unique_ptr<element_type>> elements_;
};

template <class Pointer, int Instance>
void streamableVector<Pointer, Instance>::copyTo(base* target) const {
  guardedCopy([&] {
    streamable::copyTo(target);
    auto* to = dynamic_cast<streamableVector*>(target);
    if (to == nullptr || to == this) return;
    to->elements_.reserve(elements_.size());
    to->clear();
    for (const auto& element : elements_) {
      std::unique_ptr<base> copy = element->clone();
      auto* typed = dynamic_cast<element_type*>(copy.get());
      if (typed == nullptr) throw std::bad_cast();
      std::unique_ptr<element_type> owned(typed);
      copy.release();
      to->elements_.push_back(std::move(owned));
    }
  });
}

}  // namespace telvo
