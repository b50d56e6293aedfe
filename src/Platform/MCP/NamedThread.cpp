/*
 * Wraps a pthread so that it can have a name and a chosen stack size. The constructor passes a
 * heap-allocated Start to run(), which owns it from then on. started_ means the handle still has
 * to be joined or detached, and whichever of the two happens first clears it.
 */
#include "Platform/MCP/NamedThread.h"

#include <pthread.h>

#include <memory>
#include <system_error>
#include <utility>

namespace platform {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  // The kernel keeps 15 bytes; the end of a dotted label is its most telling part.
  const std::string& name = start->name;
  // "mcp.stream.reader" has 17 bytes, so it becomes "p.stream.reader".
  pthread_setname_np(pthread_self(), (name.size() <= 15 ? name : name.substr(name.size() - 15)).c_str());
  // The body must not let an exception out, as that would terminate the process. Its captures are
  // destroyed on this thread when start goes out of scope.
  start->body();
  return nullptr;
}

}  // namespace

NamedThread::NamedThread(const std::string& name, std::size_t stackSize, std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackSize);
  auto* start = new Start{name, std::move(body)};
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, run, start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    // run() never began, so the Start still belongs to this function.
    delete start;
    throw std::system_error(rc, std::generic_category(), "pthread_create");
  }
  handle_ = thread;
  started_ = true;
}

// Lets the thread run on, where std::thread would terminate the process. An owner whose members
// the thread uses has to join first.
NamedThread::~NamedThread() {
  if (started_) detach();
}

NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), started_(std::exchange(other.started_, false)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far is let go, not waited for.
    if (started_) detach();
    handle_ = std::exchange(other.handle_, 0);
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

bool NamedThread::isCurrent() const {
  return started_ && pthread_equal(static_cast<pthread_t>(handle_), pthread_self());
}

void NamedThread::join() {
  if (!started_) return;
  started_ = false;
  // A thread cannot wait for itself. This happens when its body holds the last reference to the
  // object owning this handle and that object's destructor joins.
  if (pthread_equal(static_cast<pthread_t>(handle_), pthread_self())) {
    pthread_detach(static_cast<pthread_t>(handle_));
    return;
  }
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
}

void NamedThread::detach() {
  if (!started_) return;
  started_ = false;
  pthread_detach(static_cast<pthread_t>(handle_));
}

}  // namespace platform
