// PIX_BLOCK_LOOPS, put on the definition of a function whose loops should run
// on the widest vectors the processor has: the function is built for AVX2 and
// for any x86-64, and the program takes the better one when it starts. Both
// give the same values (the library never fuses multiply-adds). Under
// ThreadSanitizer there is one build: the choice is made by a resolver that the
// dynamic loader runs before the sanitizer is set up, and it would crash there.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(__SANITIZE_THREAD__)
#define PIX_BLOCK_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define PIX_BLOCK_LOOPS
#endif
