// The build a benchmark runs in: its type and compiler flags, printed in the benchmark's context
// (the header of its output), so that every figure says what it was measured with.
#pragma once

#include <benchmark/benchmark.h>

#ifndef TARNWICK_BUILD_TYPE
#define TARNWICK_BUILD_TYPE "unknown"
#endif
#ifndef TARNWICK_CXX_FLAGS
#define TARNWICK_CXX_FLAGS "unknown"
#endif

namespace benchinfo {

inline void addBuildContext() {
  benchmark::AddCustomContext("tarnwick_build_type", TARNWICK_BUILD_TYPE);
  benchmark::AddCustomContext("tarnwick_cxx_flags", TARNWICK_CXX_FLAGS);
}

// The main of every benchmark program: the build context, then the benchmarks the command line
// selects. 1 for an argument the library does not know.
inline int runBenchmarks(int argc, char** argv) {
  addBuildContext();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchinfo
