#pragma once
// Internal to the Firebird layer: the client library's entry points, a status
// object per call, and the translation of its exceptions into TFbError.

#include "db/fb/Fb.h"

#include <firebird/Interface.h>

namespace fb::api {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provider();
TFbError ToError(const Firebird::IStatus* status);

class TStatus {
 public:
  TStatus();
  ~TStatus();
  TStatus(const TStatus&) = delete;
  TStatus& operator=(const TStatus&) = delete;
  Firebird::ThrowStatusWrapper* w() { return &wrapper_; }

 private:
  Firebird::IStatus* status_;
  Firebird::ThrowStatusWrapper wrapper_;
};

// Runs calls of the client library; its exceptions leave as TFbError.
template <typename F>
auto Guard(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Firebird::FbException& e) {
    throw ToError(e.getStatus());
  }
}

// Releases a reference-counted interface at the end of a scope.
template <typename T>
class TRef {
 public:
  explicit TRef(T* p = nullptr) : p_(p) {}
  ~TRef() {
    if (p_) p_->release();
  }
  TRef(const TRef&) = delete;
  TRef& operator=(const TRef&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  void reset(T* p) {
    if (p_) p_->release();
    p_ = p;
  }

 private:
  T* p_;
};

}  // namespace fb::api
