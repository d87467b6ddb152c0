#pragma once
// A map from the run-time type name of a prototype's class to a prototype of
// that class, which the register owns. Adding a second prototype of a class
// already present keeps the first and deletes the new one. Prototypes are
// deleted in key order when the register goes.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace telvo {

template <class T>
class classRegister {
 public:
  classRegister() = default;
  classRegister(const classRegister&) = delete;
  classRegister& operator=(const classRegister&) = delete;
  ~classRegister() {
    for (auto& entry : prototypes) entry.second.reset();
  }

  virtual void add(std::unique_ptr<T> prototype) {
    if (!prototype) throw std::invalid_argument("a class register cannot hold a null prototype");
    const T& object = *prototype;
    prototypes.try_emplace(typeid(object).name(), std::move(prototype));
  }

  std::map<std::string, std::unique_ptr<T>> prototypes;
};

}  // namespace telvo
