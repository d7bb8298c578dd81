#pragma once
// The process's peak resident memory so far, for benchmarks that report it.

#include <sys/resource.h>

inline double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
