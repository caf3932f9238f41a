#pragma once

// Hot loops are compiled for the baseline instruction set, for AVX2/FMA (x86-64-v3) and for
// AVX-512 (x86-64-v4); the loader picks the best the processor has at start-up. Only ELF
// targets with GNU ifunc support this; TONVALE_NO_SIMD_CLONES keeps the baseline alone.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) &&        \
    !defined(TONVALE_NO_SIMD_CLONES)
#define TONVALE_SIMD_CLONES                                                                        \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define TONVALE_SIMD_CLONES
#endif
