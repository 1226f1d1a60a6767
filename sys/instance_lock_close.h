// The owner's side of a close request: SIGTERM (sent by a later instance that opens the editor,
// or by anyone who wants the tool to close) and a hang-up (SIGHUP, unless the process was started
// with it ignored) become a pending close request, the same request the window's close button
// makes. The run's event loop polls it, or watches the descriptor, and decides; a run in progress
// may refuse to close.
//
// A request nobody takes does not wait for ever: when it is still pending after the grace time
// (the process is stuck outside its event loop) and no flash write is in progress, the process
// ends as the signal's default would end it. A flash write marks itself with FlashWriteScope; a
// request that arrives during one is left to the run (which refuses it and finishes the write).
#pragma once

namespace sys {

// Installs the handlers and the watchdog; safe to call more than once. False when they cannot
// be installed.
bool installCloseRequestHandler();

// True while a close request is pending.
bool closeRequestPending();
// Returns whether a request was pending and clears it.
bool takeCloseRequest();

// Readable while a request is pending (for an event loop's socket notifier); -1 before the
// handler is installed.
int closeRequestFd();

// How long an untaken request waits before the watchdog ends the process (real time).
inline constexpr int kCloseRequestGraceMs = 3000;
// Tests shorten it; 0 or less restores kCloseRequestGraceMs.
void setCloseRequestGraceMs(int ms);

// Marks a flash write for its lifetime (nestable, any thread): an untaken close request does not
// end the process while one is open.
class FlashWriteScope {
 public:
  FlashWriteScope();
  ~FlashWriteScope();
  FlashWriteScope(const FlashWriteScope&) = delete;
  FlashWriteScope& operator=(const FlashWriteScope&) = delete;
};

// True while a FlashWriteScope is open somewhere in the process.
bool flashWriteInProgress();

}  // namespace sys
