/*
 * Feeds literal cgroup file contents and CPU counts to the parsing and rounding functions, so the
 * results do not depend on the machine running the tests. The tables cover three steps: finding
 * the cgroup path, reading a quota as a number of CPUs, and combining that quota with the affinity
 * count. An absent optional stands for no usable limit, whether the text says unlimited or cannot
 * be read.
 */
#include "Platform/Concurrency/CpuAllowance.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::cfsQuota;
using platform::cgroupPaths;
using platform::cpuAllowance;
using platform::cpuMaxQuota;

TEST(CpuAllowance, CgroupQuotasReadAsCpusAndUnlimitedOrBrokenOnesAsNone) {
  struct Case {
    std::string text;
    std::optional<double> cpus;
  };
  // The value is quota divided by period, so 150000 / 100000 is 1.5. A lone 50000 gives 0.5, which
  // means a missing period counts as 100000. Zero or negative numbers, a third field and fractions
  // are rejected whole rather than read in part.
  for (const Case& c : {Case{"max 100000\n", std::nullopt}, Case{"max", std::nullopt}, Case{"200000 100000\n", 2.0},
                        Case{"150000 100000", 1.5}, Case{"50000 100000\n", 0.5}, Case{"  400000\t 200000 \n", 2.0},
                        Case{"50000\n", 0.5}, Case{"", std::nullopt}, Case{"quota period", std::nullopt},
                        Case{"0 100000", std::nullopt}, Case{"100000 0", std::nullopt}, Case{"-1 100000", std::nullopt},
                        Case{"150000 100000 7", std::nullopt}, Case{"1.5 1", std::nullopt}})
    EXPECT_EQ(cpuMaxQuota(c.text), c.cpus) << '"' << c.text << '"';

  struct V1Case {
    std::string quota, period;
    std::optional<double> cpus;
  };
  // Here quota and period arrive as separate texts, and a quota of -1 means unlimited. A zero
  // period must give no value instead of a division by zero.
  for (const V1Case& c : {V1Case{"-1\n", "100000\n", std::nullopt}, V1Case{"250000\n", "100000\n", 2.5},
                          V1Case{"100000", "50000", 2.0}, V1Case{"100000", "0", std::nullopt},
                          V1Case{"", "100000", std::nullopt}, V1Case{"lots", "100000", std::nullopt}})
    EXPECT_EQ(cfsQuota(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

TEST(CpuAllowance, TheCgroupTableNamesTheUnifiedPathAndTheCpuControllersPath) {
  struct Case {
    std::string table;
    std::optional<std::string> unified, cpu;
  };
  // Here cpuacct and cpu have separate lines with different paths, so controller names must be
  // matched whole: a prefix match would take "/" from cpuacct instead of "/jobs/7".
  const std::string hybrid = "9:name=systemd:/\n4:memory:/jobs/7\n2:cpuacct:/\n1:cpu:/jobs/7\n0::/\n";
  for (const Case& c : {Case{"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope", std::nullopt},
                        Case{hybrid, "/", "/jobs/7"}, Case{"4:cpu,cpuacct:/docker/ab12\n", std::nullopt, "/docker/ab12"},
                        Case{"3:cpuacct,cpu:/x", std::nullopt, "/x"}, Case{"2:cpuacct:/y\n", std::nullopt, std::nullopt},
                        Case{"1:name=systemd:/\n", std::nullopt, std::nullopt}, Case{"", std::nullopt, std::nullopt},
                        Case{"garbage\n0::relative\n", std::nullopt, std::nullopt}}) {
    const auto paths = cgroupPaths(c.table);
    EXPECT_EQ(paths.unified, c.unified) << c.table;
    EXPECT_EQ(paths.cpu, c.cpu) << c.table;
  }
}

TEST(CpuAllowance, AQuotaLowersTheAffinityCountRoundedUpAndNeverToNone) {
  struct Case {
    std::size_t affinity;
    std::optional<double> quota;
    std::size_t expected;
  };
  // Fractions round up, so 1.5 gives 2 and 7.01 gives 8, while an exact 8.0 stays 8. A quota of 6
  // cannot raise an affinity of 2, and both a quota of 0.2 and an affinity of 0 end at 1.
  for (const Case& c : {Case{8, std::nullopt, 8}, Case{8, 2.0, 2}, Case{8, 1.5, 2}, Case{8, 0.2, 1}, Case{2, 6.0, 2},
                        Case{8, 7.01, 8}, Case{0, std::nullopt, 1}, Case{15, 8.0, 8}})
    EXPECT_EQ(cpuAllowance(c.affinity, c.quota), c.expected)
        << c.affinity << " CPUs, quota " << (c.quota ? std::to_string(*c.quota) : "none");
}
