// A seeded uniform random-number generator: Knuth's subtractive method with
// modulus 1,000,000,000 (after Numerical Recipes' ran3, with its own seeding
// and indexing). A given seed always yields the same sequence.
#pragma once

#include <cstdint>

#include <velkor/VelkorExport.h>

namespace Velkor {

/// A seeded uniform random-number generator (Knuth's subtractive method);
/// a given seed always yields the same sequence.
class VELKOR_API CRandom {
public:
    /// Seeded from the clock (SetSeed(-1)).
    CRandom();
    /// A copy continues the same sequence from the same place.
    ///@{
    CRandom(const CRandom&) = default;
    CRandom& operator=(const CRandom&) = default;
    ///@}
    virtual ~CRandom();

    /// Restarts the sequence. -1 seeds from the calendar clock; any other
    /// value is used as given (only the remainder of its magnitude by the
    /// modulus counts). Returns the seed actually used.
    int SetSeed(int seed);
    /// The next number in [0, 1), in steps of 1e-9.
    double Next();

private:
    std::int32_t table[55];
    std::int32_t position;
    std::int32_t lagPosition;
};

}  // namespace Velkor
