#pragma once
// Keeps a shared Tafel that another process cuts short from killing the
// processes that map it.
//
// Any process of the same user may truncate the named Tafel (truncate -s 0
// /dev/shm/ostrel-sim-<uid>). A process that then touches its mapping gets
// SIGBUS, and the one moving the machine must never die of what happens to
// the view's record. So every mapping of a record is registered here, and a
// SIGBUS inside one replaces the whole mapping with private zero-filled
// memory, in place (the way Wayland compositors guard their clients' shared
// buffers). A zero record reads as "not set up": the view stops showing it,
// the writer goes on into memory nobody sees. A SIGBUS anywhere else is
// passed on as before.

#include <cstddef>

namespace sim {

// Registers a mapping; installs the SIGBUS handler on first use. Async-
// signal-safe readers; call from any thread.
void tafelSchuetzen(void* anfang, size_t laenge);
// Before munmap.
void tafelFreigeben(void* anfang);
// Whether a registered mapping was cut short and replaced since the start.
bool tafelAbgeschnitten();

}  // namespace sim
