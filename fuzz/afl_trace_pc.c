/* GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc at every basic block; AFL++'s
 * run-time (afl-compiler-rt.o) has no such hook, so this one records the edge from the previous
 * block into AFL++'s shared coverage map, as AFL's own instrumentation does. */

#include <stdint.h>

extern uint8_t* __afl_area_ptr;
extern uint32_t __afl_map_size;

static __thread uintptr_t previous_block;

__attribute__((no_sanitize_coverage, no_sanitize_address)) void __sanitizer_cov_trace_pc(void) {
  const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
  const uintptr_t block = ((pc >> 4) ^ (pc << 8)) & (__afl_map_size - 1);
  __afl_area_ptr[block ^ previous_block]++;
  previous_block = block >> 1;
}
