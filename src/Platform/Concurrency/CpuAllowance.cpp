/*
 * Works out how many threads the process can keep busy from two sources: the scheduler's affinity
 * mask and the CPU quota of its cgroups. The text parsers take strings and touch no files, while
 * the helpers above them read /proc and /sys and feed them. Unreadable or malformed input turns
 * into an absent quota rather than an error, so the result falls back to the affinity count.
 * cpuAllowance then joins both numbers, and allowedCpuCount keeps the first result for the life of
 * the process.
 */
#include "Platform/Concurrency/CpuAllowance.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace platform {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The whole text must be one number: "100000\n" parses, while "100k" and blank text give none. A
// minus sign is accepted, so -1 reaches quotaInCpus, which reads it as no limit.
std::optional<long long> wholeNumber(std::string_view text) {
  text = trimmed(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Requiring a positive period also rules out a division by zero. The result stays fractional:
// 150000 over 100000 is 1.5.
std::optional<double> quotaInCpus(std::optional<long long> quota, std::optional<long long> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<std::string> fileText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A limit set on any cgroup above the process binds it too: the lowest on the way to the root.
// Inside a cgroup namespace the path may not exist under the mount; the walk then ends at the
// mount's root, which is the namespace's own cgroup.
template <typename Read>
std::optional<double> lowestOnTheWayUp(std::string path, const Read& read) {
  std::optional<double> lowest;
  for (;;) {
    // A level without a quota is passed over and doesn't end the walk. For "/a/b" the reads are
    // "/a/b", "/a" and "/", the root included because the exit test comes after the read.
    if (const auto quota = read(path); quota && (!lowest || *quota < *lowest)) lowest = quota;
    if (path.empty() || path == "/") return lowest;
    const auto slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  }
}

std::optional<double> cgroupQuota() {
  const auto table = fileText("/proc/self/cgroup");
  if (!table) return std::nullopt;
  const CgroupPaths paths = cgroupPaths(*table);
  std::optional<double> lowest;
  const auto keep = [&](std::optional<double> quota) {
    if (quota && (!lowest || *quota < *lowest)) lowest = quota;
  };
  // Either hierarchy may be mounted at any of these places. A wrong guess only finds no file and
  // adds no quota, so all are tried and the lowest limit wins.
  if (paths.unified)
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
      keep(lowestOnTheWayUp(*paths.unified, [&](const std::string& path) -> std::optional<double> {
        const auto text = fileText(std::string(root) + path + "/cpu.max");
        return text ? cpuMaxQuota(*text) : std::nullopt;
      }));
  if (paths.cpu)
    for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"})
      keep(lowestOnTheWayUp(*paths.cpu, [&](const std::string& path) -> std::optional<double> {
        const std::string folder = std::string(root) + path;
        const auto quota = fileText(folder + "/cpu.cfs_quota_us");
        const auto period = fileText(folder + "/cpu.cfs_period_us");
        return quota && period ? cfsQuota(*quota, *period) : std::nullopt;
      }));
  return lowest;
}

// Falls back to the hardware thread count when the mask can't be read, and never returns 0.
std::size_t affinityCpus() {
  // Masks beyond the fixed cpu_set_t (over 1024 CPUs) need a larger set; grow until it fits.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= 1u << 16; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return static_cast<std::size_t>(std::max(count, 1));
    // EINVAL is how the kernel says the set is too small for its mask; another error would not be
    // cured by a larger one.
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> cpuMaxQuota(std::string_view text) {
  text = trimmed(text);
  const auto space = text.find_first_of(" \t");
  // Without a separator the position is npos, and substr then takes the whole text as the quota.
  const std::string_view quota = text.substr(0, space);
  if (trimmed(quota) == "max") return std::nullopt;
  // A lone quota takes the kernel's default period.
  const std::optional<long long> period =
      space == std::string_view::npos ? std::optional<long long>(100000) : wholeNumber(text.substr(space));
  return quotaInCpus(wholeNumber(quota), period);
}

std::optional<double> cfsQuota(std::string_view quota, std::string_view period) {
  return quotaInCpus(wholeNumber(quota), wholeNumber(period));
}

CgroupPaths cgroupPaths(std::string_view table) {
  CgroupPaths paths;
  while (!table.empty()) {
    const auto end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    // hierarchy-id:controller,controller:path
    const auto first = line.find(':');
    // Only the first two colons split the line, so a path may contain colons itself.
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(trimmed(line.substr(second + 1)));
    if (path.empty() || path.front() != '/') continue;
    // The v2 entry has the form "0::/path", with hierarchy 0 and no controllers.
    if (id == "0" && controllers.empty()) {
      paths.unified = path;
      continue;
    }
    while (!controllers.empty()) {
      const auto comma = controllers.find(',');
      // Names are compared whole, so "cpuacct" and "cpuset" don't pass for "cpu".
      if (controllers.substr(0, comma) == "cpu") paths.cpu = path;
      controllers = comma == std::string_view::npos ? std::string_view{} : controllers.substr(comma + 1);
    }
  }
  return paths;
}

std::size_t cpuAllowance(std::size_t affinityCpus, std::optional<double> quotaCpus) {
  std::size_t count = std::max<std::size_t>(affinityCpus, 1);
  if (quotaCpus && std::isfinite(*quotaCpus) && *quotaCpus > 0)
    count = std::min(count, static_cast<std::size_t>(std::max(1.0, std::ceil(*quotaCpus))));
  return count;
}

std::size_t measureAllowedCpuCount() { return cpuAllowance(affinityCpus(), cgroupQuota()); }

std::size_t allowedCpuCount() {
  // Initialising a local static is thread-safe, so concurrent first callers wait for one
  // measurement and get the same number.
  static const std::size_t count = measureAllowedCpuCount();
  return count;
}

}  // namespace platform
