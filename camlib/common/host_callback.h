// The callbacks the host hands to the library, in their two forms. The contract's form is a plain
// function taking one argument (`void (*)(int)` for a download's progress, `LogCallback` for log
// lines); the user-pointer form takes the host's pointer first and gets it back unchanged with
// every call, so that two users in one process can report to two places without a process-wide
// pointer of their own.
#pragma once

#include <cstdint>
#include <type_traits>

namespace camlib {

// One of the two forms, or none.
template <typename Arg>
class HostCallback {
 public:
  using Plain = void (*)(Arg);
  using WithUser = void (*)(void* user, Arg);

  constexpr HostCallback() = default;
  // The plain form from anything that converts to it (a function, a lambda without captures,
  // nullptr for none), as the contract's function pointer argument took it.
  template <typename F>
  requires std::is_convertible_v<F, Plain>
  constexpr HostCallback(F plain) : plain_(plain) {}  // NOLINT(google-explicit-constructor)
  constexpr HostCallback(WithUser withUser, void* user) : withUser_(withUser), user_(user) {}

  constexpr explicit operator bool() const { return plain_ != nullptr || withUser_ != nullptr; }
  // The plain form; null when the user-pointer form (or nothing) is set.
  constexpr Plain plain() const { return plain_; }

  void operator()(Arg arg) const {
    if (withUser_) {
      withUser_(user_, arg);
    } else if (plain_) {
      plain_(arg);
    }
  }

 private:
  Plain plain_ = nullptr;
  WithUser withUser_ = nullptr;
  void* user_ = nullptr;
};

// A download's progress: one integer (an address, a count or a percent, as each operation says).
using ProgressCallback = HostCallback<int32_t>;
using ProgressCallbackWithUser = ProgressCallback::WithUser;  // void (*)(void* user, int position)

// The log's callback route: one line of text.
using LogCallback = HostCallback<const char*>::Plain;  // void (*)(const char* line)
using LogCallbackWithUser = HostCallback<const char*>::WithUser;
using LogRoute = HostCallback<const char*>;

}  // namespace camlib
