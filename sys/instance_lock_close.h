// The owner's side of a close request: SIGTERM (sent by a later instance that opens the editor,
// or by anyone who wants the tool to close) becomes a pending close request, the same request
// the window's close button makes. The run's event loop polls it, or watches the descriptor,
// and decides; a run in progress may refuse to close.
#pragma once

namespace sys {

// Installs the SIGTERM handler; safe to call more than once. False when it cannot be installed.
bool installCloseRequestHandler();

// True while a close request is pending.
bool closeRequestPending();
// Returns whether a request was pending and clears it.
bool takeCloseRequest();

// Readable while a request is pending (for an event loop's socket notifier); -1 before the
// handler is installed.
int closeRequestFd();

}  // namespace sys
