/*
 * Draws pseudo-random numbers in [0, 1) with a subtractive lagged generator over 55 integers below
 * 10^9. SetSeed fills and mixes the table, and Next then replaces one entry per call; both use the
 * same table and two positions, so a sequence depends only on the seed.
 */
#include <velkor/CRandom.h>

#include <ctime>

namespace Velkor {

namespace {

constexpr std::int32_t kModulus = 1000000000;
constexpr std::int32_t kSeedConstant = 161803398;
constexpr int kLength = 55;
constexpr int kLag = 31;
constexpr double kScale = 1e-9;

}  // namespace

CRandom::CRandom() : table{}, position(0), lagPosition(0) { SetSeed(-1); }

CRandom::~CRandom() = default;

int CRandom::SetSeed(int seed) {
    if (seed == -1) {
        // 2t + 100001 on the low 32 bits of the clock, wrapping.
        const auto t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
        seed = static_cast<std::int32_t>(2u * t + 100001u);
    }
    for (std::int32_t& entry : table) entry = 0;

    // The magnitude of INT32_MIN does not fit: it stays negative, and so does
    // its remainder (C++ division truncates toward zero).
    const std::int32_t magnitude = seed < 0 && seed != INT32_MIN ? -seed : seed;
    const std::int32_t r = magnitude % kModulus;
    std::int32_t mj = kSeedConstant - r;
    table[54] = mj;

    std::int32_t mk = 1;
    // For seed 1, mj starts at 161803397: entry 0 becomes 1, entry 21 becomes 161803396, and the
    // next mk is 1 - 161803396 + 10^9 = 838196605.
    for (int k = 0; k < kLength - 1; ++k) {
        const int i = (21 * k) % kLength;
        const std::int32_t d = mj - mk;
        table[i] = mk;
        mk = d < 0 ? d + kModulus : d;
        mj = table[i];
    }
    for (int pass = 0; pass < 4; ++pass) {
        for (int j = 0; j < kLength; ++j) {
            std::int32_t v = table[j] - table[(j + kLag) % kLength];
            if (v < 0) v += kModulus;
            table[j] = v;
        }
    }
    position = 0;
    lagPosition = kLag;
    return seed;
}

double CRandom::Next() {
    // Both positions step before the draw, so the first number after seeding comes from entries 1
    // and 32.
    position = position + 1 == kLength ? 0 : position + 1;
    lagPosition = lagPosition + 1 == kLength ? 0 : lagPosition + 1;
    std::int32_t v = table[position] - table[lagPosition];
    if (v < 0) v += kModulus;
    table[position] = v;
    return v * kScale;
}

}  // namespace Velkor
