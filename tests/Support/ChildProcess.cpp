/*
 * Starts child programs with posix_spawn and follows them to their end, either in the foreground
 * with both output streams collected or in the background with the output discarded. Both ways
 * merge the wanted changes into this process's environment, describe the child's standard streams
 * as file actions and go through one helper that throws when the start fails. The foreground run
 * drains two pipes under a deadline before it reaps the child. The background handle keeps the pid
 * and a flag telling whether it was reaped, which decides if a signal may still be sent.
 */
#include "Support/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tamrin::test {

// Changed names are first left out of the inherited entries, then added back if they have a value,
// so none appears twice. With A set to 1 and B to nullopt, the inherited A and B both go and only
// "A=1" is appended.
std::vector<std::string> mergedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (!changes.contains(name)) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

namespace {

// The pointers lead into the strings' own storage, so `strings` must stay alive and unchanged
// until the spawn call returns. The null at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program with the file actions; throws when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
            const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(environment);
  auto argPointers = pointers(args);
  auto envPointers = pointers(env);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program. It
  // returns the error number itself.
  const int spawned = posix_spawn(&pid, args.front().c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  if (spawned != 0) throw std::runtime_error("cannot start " + args.front());
  return pid;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                         std::chrono::seconds limit) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the pipe ends out of other children, which could otherwise hold a write
  // end open. The copies dup2 makes on the child's streams 1 and 2 do not carry the flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  pid_t pid = 0;
  try {
    pid = spawn(argv, environment, actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  // While this process holds a write end, read cannot report the end of the stream and the loop
  // below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    const int ready = poll(fds, 2, killed ? 1000 : static_cast<int>(std::max<long>(left.count(), 1)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read too, since bytes may still wait in the pipe after the writer has gone.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips entries with a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }

  int status = 0;
  // Reaping comes after draining: a child blocked on a full pipe would never exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  try {
    pid_ = spawn(argv, environment, actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
  if (reaped_) return;
  kill(pid_, SIGKILL);
  wait();
}

void BackgroundProcess::signal(int number) const {
  if (!reaped_) kill(pid_, number);
}

int BackgroundProcess::wait(int* signalNumber) {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process, so signal and the destructor then leave
  // it alone.
  reaped_ = true;
  if (signalNumber) *signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tamrin::test
