// The argument and object guard of the library's operations: when a required pointer is missing,
// the fixed [ERR] line ("Parameter is NULL", "hand is NULL", "pExt is NULL") is logged with the
// line of the operation that checks (the macro expands there, so LIB_LOG's __LINE__ is the
// caller's), and the operation returns its status.
//
//   LIB_GUARD_PARAM(!image || !outPlace);  // "Parameter is NULL\r\n", E_INVALIDARG
//   LIB_GUARD_HAND(hand);                  // "hand is NULL\r\n", E_POINTER
//   LIB_GUARD_EXT(ext);                    // "pExt is NULL\r\n", E_POINTER
//
// An operation whose guard answers something else names it:
//   LIB_GUARD(!identity || !id, kParameterIsNull, 0);
#pragma once

#include "camlib/common/debug_message.h"
#include "camlib/common/lib_status.h"

namespace camlib {

// The fixed texts of the guards.
inline constexpr const char* kParameterIsNull = "Parameter is NULL\r\n";
inline constexpr const char* kHandIsNull = "hand is NULL\r\n";
inline constexpr const char* kExtIsNull = "pExt is NULL\r\n";

}  // namespace camlib

#define LIB_GUARD(missing, text, status)      \
  do {                                        \
    if (missing) {                            \
      LIB_LOG(::camlib::kLogErr, "%s", text); \
      return (status);                        \
    }                                         \
  } while (false)

#define LIB_GUARD_PARAM(missing) \
  LIB_GUARD(missing, ::camlib::kParameterIsNull, ::camlib::E_INVALIDARG)
#define LIB_GUARD_HAND(hand) LIB_GUARD(!(hand), ::camlib::kHandIsNull, ::camlib::E_POINTER)
#define LIB_GUARD_EXT(ext) LIB_GUARD(!(ext), ::camlib::kExtIsNull, ::camlib::E_POINTER)
