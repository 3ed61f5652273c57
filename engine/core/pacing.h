// Every fixed delay and time-out of the servers, in one place. The shipped engine uses the real
// values; tests build components with shorter ones through the internal library.
#pragma once

namespace marrowin {

struct Pacing {
    int commandReadDelayMs = 500;  // before reading each command line
    int sendDelayMs = 40;          // before each send attempt and each data block
    int listenerTurnMs = 200;      // after each listener turn
    int listenerWaitMs = 5000;     // longest listener wait for a connection or the stop event
    int acceptRetryMs = 1000;      // after an accept that found no free descriptor
    int closeLingerMs = 1000;      // before a session closes, so its last reply arrives
    int injectGapMs = 10;          // between copies of an injected message
    int lineTimeoutMs = 180000;    // longest wait for a command line byte
    int dataTimeoutMs = 30000;     // longest wait for the next block of message data
    int writeTimeoutMs = 20000;    // longest wait for a socket to take a reply
    int readRetryMs = 10;          // after an interrupted receive
    int watchdogWaitMs = 3000;     // longest watchdog sleep between passes
    int watchdogStepMs = 10;       // before polling each session
    int stallTimeoutMs = 30000;    // stuck this long (no byte moved, no client awaited): expired
    int statusLineGapMs = 10;      // after each status report line
    int admissionPauseMs = 10;     // after starting a session thread, on servers that pause there
    int relayGrantSeconds = 120;   // how long a POP3 login opens the relay gate
    // Each write leaves at once (TCP_NODELAY); the designed pacing leaves the socket as it comes.
    bool sendAtOnce = false;
    int unloadWaitMs = 10000;  // longest wait at unload for session threads still finishing

    // A copy with every delay and time-out multiplied by factor (at least 1 ms where it was not 0),
    // except the unload wait: that is a last resort, not pacing.
    Pacing scaled(double factor) const;
    // A copy without the deliberate pauses (command read, send, data block, listener turn,
    // admission, close linger, inject gap, status lines); time-outs and waits stay as they are.
    Pacing withoutPauses() const;
};

// Which pacing a server runs with from its next start: the designed pauses, or none (for CI).
enum class PacingProfile { Design, Off };

}  // namespace marrowin
