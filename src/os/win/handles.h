// Move-only owners of what Windows hands out, one traits struct per kind.
#pragma once

#include <windows.h>

#include <utility>

namespace vsk::win {

template <class Traits>
class Owned {
 public:
  using T = typename Traits::type;
  Owned() = default;
  explicit Owned(T v) : v_(v) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : v_(o.release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Owned() { reset(); }

  T get() const { return v_; }
  explicit operator bool() const { return Traits::valid(v_); }
  // Transfers ownership away from this object.
  T release() { return std::exchange(v_, Traits::invalid()); }
  void reset(T v = Traits::invalid()) {
    if (Traits::valid(v_)) Traits::close(v_);
    v_ = v;
  }
  T* put() {
    reset();
    return &v_;
  }

 private:
  T v_ = Traits::invalid();
};

struct HandleTraits {
  using type = HANDLE;
  static HANDLE invalid() { return nullptr; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { ::CloseHandle(h); }
};
using Handle = Owned<HandleTraits>;

// Memory that Windows allocated with LocalAlloc (DPAPI output, FormatMessage).
struct LocalMemTraits {
  using type = void*;
  static void* invalid() { return nullptr; }
  static bool valid(void* p) { return p != nullptr; }
  static void close(void* p) { ::LocalFree(p); }
};
using LocalMem = Owned<LocalMemTraits>;

}  // namespace vsk::win
