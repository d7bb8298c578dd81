#pragma once
// Live and peak heap bytes of this process, counted in a replacement of the global operator new
// and delete (allocations that bypass them, such as ONNX Runtime's own arenas, are not counted;
// the resident peak of peak_memory.hpp covers those). It replaces the global operators, so only
// one source file of a program may include it.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap_counter {

inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};

inline void note_allocation(void* p) {
  const std::size_t now = live += malloc_usable_size(p);
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

// Starts a new peak at the bytes live now and returns them.
inline std::size_t restart_peak() {
  const std::size_t now = live.load();
  peak = now;
  return now;
}

}  // namespace heap_counter

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  heap_counter::note_allocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap_counter::live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
