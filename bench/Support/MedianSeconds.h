// The median over rounds of the mean time of one call, for benchmarks timed by hand.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace tamrin::bench {

template <class Body>
double medianSeconds(int rounds, int iterations, Body body) {
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body();
    samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / iterations);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace tamrin::bench
