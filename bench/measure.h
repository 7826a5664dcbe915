// What the benchmarks read about themselves: the process's resident memory and
// the calling thread's CPU time. Benchmark helpers only.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace vsk::bench {

// Resident memory of this process, in KiB.
inline long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// CPU time of the calling thread, in nanoseconds.
inline double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

}  // namespace vsk::bench
