#pragma once

#include <chrono>
#include <functional>

namespace tamrin {

// Runs the event loop (so hops back to the main actor run) until `done` holds after a turn, or
// until `bound` has passed. True when it held. Main thread, with the application object alive.
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// At quit, work still running on the worker pools or the serial queues may hop back to the main
// actor when it ends, and reads tables that static destruction frees. After the editor state is
// gone and before the main actor is retired, this lets that work finish: it runs the event loop
// until every pool and queue and the loop have been quiet for a few looks in a row, or until
// `bound` has passed. True when everything settled.
bool settleBackgroundWork(std::chrono::milliseconds bound);

}  // namespace tamrin
