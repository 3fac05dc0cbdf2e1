// Loops the compiler vectorises are also built for AVX2 on x86-64 (four
// doubles per instruction instead of two), picked at load time where the
// processor has it; the helpers they call are inlined into each build.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define VELKOR_VECTOR_TARGETS __attribute__((target_clones("avx2", "default")))
#define VELKOR_VECTOR_INLINE __attribute__((always_inline)) inline
#else
#define VELKOR_VECTOR_TARGETS
#define VELKOR_VECTOR_INLINE inline
#endif
