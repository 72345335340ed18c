// The engine benchmark program. With --goals it runs the goal measurements and prints one line
// per goal, `goal: measured (target)`, exiting 0 whether or not the targets are met; otherwise it
// runs the ordinary benchmarks and takes Google Benchmark's flags.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--goals") == 0) {
      vantle::bench::run_goals();
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
