/*
 * Runs a private session bus and keyring daemon in a temporary folder, so that keychain calls of
 * the test process reach them and not the user's own. The steps build on each other: the
 * configuration and keyring files come first, then the bus, whose printed address goes into the
 * environment, then the keyring daemon, which is polled until it answers a search. Processes and
 * folder are recorded as soon as they exist, so a start that fails halfway is cleaned up as well.
 * The work is done once per process, and later calls get the same result and reason.
 */
#include "VelkaUpdate/SecretServiceSandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Keychain/Keychain.h"
#include "Support/ChildProcess.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// Owns the folder and both child processes; -1 means there is no process to stop. The keyring is
// stopped before the bus it talks to, and waiting for each child makes sure it has ended before
// its files are removed.
struct Daemons {
  fs::path root;
  pid_t bus = -1;
  pid_t keyring = -1;
  ~Daemons() {
    for (const pid_t pid : {keyring, bus}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

// Tries each PATH entry in order, so "/a:/b" looks for /a/program and then /b/program. An unset
// PATH falls back to the two usual folders.
bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    // The last entry has no colon after it. Without this break, colon + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Starts `argv` with stdin and stdout on the given descriptors (-1: /dev/null) and extra
// environment changes.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, const tamrin::test::EnvironmentChanges& changes) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    // The duplicate made in the child is not close-on-exec, so the daemon keeps this one end while
    // the original pipe descriptors close when it starts.
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> environment = tamrin::test::mergedEnvironment(changes);
  std::vector<char*> env;
  // The pointers refer into the strings of environment, which must stay alive and unchanged until
  // the spawn call returns. The same holds for args below.
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arguments;
  for (auto& arg : args) arguments.push_back(arg.data());
  arguments.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number, with 0 for success, and callers see any failure as -1.
  return failed ? -1 : pid;
}

void writeFile(const fs::path& path, const std::string& text, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the mode changes.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

bool startDaemons(Daemons& daemons, std::string& reason) {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
    if (!onPath(program)) {
      reason = std::string(program) + " is not installed (scripts/setup-deps installs it)";
      return false;
    }
  }
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/velka-secret-service-XXXXXX";
  if (!::mkdtemp(pattern)) {
    reason = "no temporary folder";
    return false;
  }
  // Recorded at once, so that the destructor removes the folder after any later failure.
  daemons.root = pattern;
  const fs::path run = daemons.root / "run";
  const fs::path control = daemons.root / "control";
  const fs::path keyrings = daemons.root / "data" / "keyrings";
  fs::create_directories(run);
  fs::create_directories(control);
  fs::create_directories(keyrings);
  // Sets the mode explicitly, since the folders were created with permissions that depend on the
  // umask.
  for (const auto& folder : {daemons.root, run, control, keyrings, keyrings.parent_path()}) ::chmod(folder.c_str(), 0700);

  writeFile(daemons.root / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" + run.string() + "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n",
            0600);
  // An unencrypted "login" keyring that the daemon opens without a password prompt.
  writeFile(keyrings / "login.keyring",
            "[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n", 0600);
  // Names the keyring written above as the default one.
  writeFile(keyrings / "default", "login", 0600);

  int addressPipe[2];
  if (::pipe2(addressPipe, O_CLOEXEC) != 0) {
    reason = "no pipe";
    return false;
  }
  // With --nofork the returned id is that of the daemon itself, which the destructor needs to stop
  // it. The address is printed to descriptor 1, the write end of the pipe.
  daemons.bus = spawn({"dbus-daemon", "--config-file=" + (daemons.root / "bus.conf").string(), "--nofork",
                       "--print-address=1"},
                      -1, addressPipe[1], {});
  ::close(addressPipe[1]);
  if (daemons.bus < 0) {
    ::close(addressPipe[0]);
    reason = "dbus-daemon did not start";
    return false;
  }
  // The parent has closed its write end by now, so a daemon that dies early ends the read loop
  // instead of blocking it, and the address stays empty.
  std::string address;
  char c = 0;
  while (::read(addressPipe[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(addressPipe[0]);
  if (address.empty()) {
    reason = "dbus-daemon printed no address";
    return false;
  }
  // Before anything in this process connects to a session bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // Close-on-exec matters here: a daemon that inherited the write end would never see its standard
  // input end, and that end is what supplies the empty password.
  int passwordPipe[2];
  if (::pipe2(passwordPipe, O_CLOEXEC) != 0) {
    reason = "no pipe";
    return false;
  }
  daemons.keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                           "--control-directory=" + control.string()},
                          passwordPipe[0], -1,
                          {{"XDG_DATA_HOME", (daemons.root / "data").string()}, {"XDG_RUNTIME_DIR", run.string()}});
  ::close(passwordPipe[0]);
  ::close(passwordPipe[1]);  // the empty password
  if (daemons.keyring < 0) {
    reason = "gnome-keyring-daemon did not start";
    return false;
  }

  // Ready when the service answers a search (found or not found); up to 10 s on a loaded machine.
  platform::SecretServiceKeychain probe;
  const platform::KeychainDictionary query{{std::string(platform::kSecClass), std::string(platform::kSecClassGenericPassword)},
                                           {std::string(platform::kSecAttrService), std::string("sandbox-probe")}};
  // A steady clock keeps the limit at ten seconds even if the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto status = probe.copyMatching(query, nullptr);
    // Not found is as good as found, since either one shows that the service answered.
    if (status == platform::errSecItemNotFound || status == platform::errSecSuccess) return true;
    // With WNOHANG this returns 0 while the daemon runs and its id once it has exited. That call
    // also reaps it, so the id is reset to keep the destructor from signalling a process that may
    // have reused the number.
    if (::waitpid(daemons.keyring, nullptr, WNOHANG) == daemons.keyring) {
      daemons.keyring = -1;
      reason = "gnome-keyring-daemon exited";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reason = "gnome-keyring-daemon did not answer on the private bus";
  return false;
}

}  // namespace

bool SecretServiceSandbox::start(std::string& reason) {
  static std::once_flag once;
  static bool running = false;
  static std::string why;
  static Daemons* daemons = nullptr;
  // Callers that arrive during the first start wait here until it ends, so they read running and
  // why only after both are final.
  std::call_once(once, [] {
    daemons = new Daemons;
    running = startDaemons(*daemons, why);
    // Runs at normal exit even if the start failed, because a bus or folder may exist by then.
    std::atexit([] { delete daemons; });
  });
  reason = why;
  return running;
}

}  // namespace velka::test
