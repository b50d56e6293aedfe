#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The CPUs this process may keep busy: those its affinity mask allows, lowered to its cgroup's
// CPU quota where one is set (rounded up), at least 1. Measured on the first call and kept, so
// every thread count of the process agrees. Size thread pools and codec threads from this, not
// from the machine's cores: under `taskset` or a container quota those over-subscribe.
std::size_t allowedCpuCount();

// The same, measured now (for callers that changed the affinity mask since the first call).
std::size_t measureAllowedCpuCount();

// The quota of a cgroup v2 `cpu.max` ("max 100000", "150000 100000") in CPUs, none when
// unlimited or unreadable.
std::optional<double> cpuMaxQuota(std::string_view text);
// The quota of cgroup v1 `cpu.cfs_quota_us` and `cpu.cfs_period_us` in CPUs, none when
// unlimited (-1) or unreadable.
std::optional<double> cfsQuota(std::string_view quota, std::string_view period);

// The process's cgroup paths from `/proc/self/cgroup`: the unified (v2) one and the v1 one of
// the `cpu` controller, each absent when the text names none.
struct CgroupPaths {
  std::optional<std::string> unified;
  std::optional<std::string> cpu;
};
CgroupPaths cgroupPaths(std::string_view procSelfCgroup);

// What the affinity mask allows, lowered to a quota in CPUs (rounded up), at least 1.
std::size_t cpuAllowance(std::size_t affinityCpus, std::optional<double> quotaCpus);

}  // namespace platform
