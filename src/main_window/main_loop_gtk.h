#pragma once

namespace tavrel {

// Handles the events that are waiting at this moment, once; events that they cause wait for
// the next loop.
void HandlePendingEventsOnce();

}  // namespace tavrel
