// Functions compiled for each kind of x86-64 processor (SSE2, AVX2, AVX-512) with all they call
// inlined, the one for the running processor chosen when the program starts. The operations and
// their order are the same in each and floating-point contraction is off, so every result is the
// same bit for bit whichever runs.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define XQ_FOR_EACH_PROCESSOR \
    __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4"), flatten))
#else
#define XQ_FOR_EACH_PROCESSOR
#endif
