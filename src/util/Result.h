#pragma once
// The outcome of an operation that has nothing else to return: Ok, or the
// reason it failed, in Russian for the user. Used instead of a last-error
// text kept aside (which the next call, or another thread, overwrites).

#include <QString>

struct TResult {
  bool Ok = true;
  QString Error;  // empty when Ok
  explicit operator bool() const { return Ok; }
  static TResult Failed(const QString& reason) { return {false, reason}; }
};
