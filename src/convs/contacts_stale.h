// Whether the contact-suggestion cache must be rebuilt on its next use: set after mail was
// sent or a sent folder downloaded new messages.
#pragma once

#include <atomic>

namespace tovrel::convs {

inline std::atomic<bool> contacts_stale{false};

}  // namespace tovrel::convs
