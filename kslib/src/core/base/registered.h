#pragma once

namespace QM50 {

// The one registered implementation of an interface that a lower folder owns and a higher one
// provides: T derives from TRegistered<T>; the provider registers its object (null unregisters)
// and the users ask Get(), which is null while nothing is registered. The slot is constant-
// initialised, so a provider may register while the program's statics are made.
template <typename T>
class TRegistered {
 public:
  static T* Get() { return sRegistered; }
  static void Register(T* instance) { sRegistered = instance; }

 private:
  static inline T* sRegistered = nullptr;
};

}  // namespace QM50
