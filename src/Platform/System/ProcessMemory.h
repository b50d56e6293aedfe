#pragma once

namespace platform {

// The allocator's behaviour over a long editing session. Every preview rebuild opens decoders
// whose frame pools, a few megabytes each, are allocated on worker threads and freed when the
// next rebuild replaces them; left to its defaults, glibc keeps those pages in dozens of
// per-thread arenas and raises its mmap threshold after the first large free, so the process
// grows with every edit although what it uses does not.

// Bounds the arenas and keeps large blocks in their own mappings, which go back to the system
// when freed. Call first thing in main(), before any thread starts.
void configureAllocatorForLongSessions();

// Asks for the pages the allocator holds free to be handed back, a short while after the last
// call (a burst of calls gives one release), on a thread of its own. Safe from any thread.
void releaseFreedMemorySoon();

// The same without the wait, for a job that frees and takes back a decoder's worth of small
// blocks at every step (reading backwards seeks its decoders every few frames) and would
// otherwise keep postponing the release above. Requests made while one runs give one more.
void releaseFreedMemoryPromptly();

// The same on the calling thread, before returning: after a job that freed far more than the
// process will soon take again (a large document's decode), so the next such job starts from
// what is really in use.
void releaseFreedMemoryNow();

}  // namespace platform
