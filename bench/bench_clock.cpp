// The real clock's short waits in a row, as a simulated device makes them (a transfer latency of
// 250 µs, busy polls of 100 µs): 4000 of them through base::RealClock::passUs, which ends each at
// a deadline and takes an overrun from the next waits, against std::this_thread::sleep_for of
// the same lengths, which every wake-up latency lengthens. The counter `ratio` is the wall time
// over the sum of the waits (1.0: the waits last exactly their sum).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "bench/build_info.h"

namespace {

constexpr int kWaits = 4000;

template <typename Wait>
void runWaits(benchmark::State& state, Wait wait) {
  const auto us = static_cast<int64_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kWaits; ++i) wait(us);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ratio"] =
      seconds / static_cast<double>(state.iterations()) / (kWaits * static_cast<double>(us) * 1e-6);
}

void BM_DeadlineWaits(benchmark::State& state) {
  base::RealClock clock;
  runWaits(state, [&](int64_t us) { clock.passUs(us); });
}

void BM_SleepForWaits(benchmark::State& state) {
  runWaits(state, [](int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); });
}

BENCHMARK(BM_DeadlineWaits)->Arg(100)->Arg(250)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SleepForWaits)->Arg(100)->Arg(250)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  return benchinfo::runBenchmarks(argc, argv);
}
