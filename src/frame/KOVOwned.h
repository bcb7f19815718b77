// A reference the library obtained from the platform, released on every way
// out of the scope that holds it unless it is handed on.
#ifndef KOV_OWNED_H
#define KOV_OWNED_H

#include "KOVObjectModel.h"

namespace kov {

template <class T>
class Owned {
 public:
  Owned() = default;
  // Takes over one reference to p (none when p is null).
  explicit Owned(T* p) : _p(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // Nothing reads the guard once it is gone: the reference is given back
  // without clearing it first.
  ~Owned() {
    if (_p != nullptr) _p->Release();
  }

  // The out pointer a platform call fills; null until then.
  T*& Out() { return _p; }
  // The same, in the shape QueryInterface takes.
  void** OutAsVoid() { return reinterpret_cast<void**>(&_p); }

  // The object held, or null; lends.
  T* Get() const { return _p; }
  T* operator->() const { return _p; }
  explicit operator bool() const { return _p != nullptr; }

  // Hands the reference on; the guard holds nothing afterwards.
  T* Detach() {
    T* p = _p;
    _p = nullptr;
    return p;
  }
  // Releases the reference now, if the guard holds one. The release is out
  // of line: the test before it reads the guard and nothing more, and the
  // way where the guard holds nothing, the common one after a call that
  // failed, keeps no copy of it.
  void Reset() {
    if (_p != nullptr) ReleaseHeld();
  }

 private:
  [[gnu::noinline, gnu::cold]] void ReleaseHeld() { Detach()->Release(); }

  T* _p = nullptr;
};

// Asks obj for the interface iid into out, which must be empty. The status is
// the platform's; out holds the new reference when it succeeded.
template <class T>
HRESULT Query(KOVBaseUnknown* obj, const IID& iid, Owned<T>& out) {
  return obj->QueryInterface(iid, out.OutAsVoid());
}

}  // namespace kov

#endif  // KOV_OWNED_H
