// Property checks of the fuzz targets: a broken property aborts with a message, which
// libFuzzer reports as a finding together with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define XQ_REQUIRE(condition, ...)                                                                \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                    \
            std::fprintf(stderr, "\n");                                                           \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
