#pragma once

#include <chrono>

namespace tamrin {

// At quit, work still running on the shared worker pool may hop back to the main actor when it
// ends. After the editor state is gone and before the main actor is retired, this lets that work
// finish: it runs the event loop (so the hops run) until the pool and the loop have been quiet
// for a few looks in a row, or until `bound` has passed. True when everything settled.
// Main thread, with the application object alive.
bool settleBackgroundWork(std::chrono::milliseconds bound);

}  // namespace tamrin
