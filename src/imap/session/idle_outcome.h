// How a wait in IDLE ended; shared by the IMAP session and the engine's view of it.
#pragma once

namespace tovrel::imap {

enum class IdleOutcome {
  kChanged,   // the server sent untagged data
  kTimedOut,  // the wait ran out
  kWoken,     // the wake signal ended it
};

}  // namespace tovrel::imap
