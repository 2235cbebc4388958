// splitmix64, the random numbers of the benchmark's tools: small, fast and
// the same everywhere, so a seed always gives the same data.
#pragma once

#include <cstdint>

// The next number of the sequence that state runs through.
inline uint64_t splitmix64(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
