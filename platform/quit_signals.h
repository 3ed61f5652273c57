// SIGINT and SIGTERM as a readable descriptor, for a program's main loop: the handler only writes
// a byte to a pipe, and the loop (Qt's event loop, a poll()) reads the other end. A handler rather
// than sigwait, because libraries start threads of their own before main can block anything: a
// signal given to one of those must still end the program in order, not kill it.
#pragma once

namespace platform {

// Installs the handler for both signals (the first call) and returns the pipe's read end, which
// is readable once either arrived; -1 when no pipe could be made, and the default action of the
// signals stays in force.
int quitSignalDescriptor();

// Reads what the handler wrote, so the descriptor waits for the next signal.
void drainQuitSignals();

}  // namespace platform
