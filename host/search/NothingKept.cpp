/*
 * Words an empty result by whether the search generated nothing or lost all it generated.
 */
#include "NothingKept.h"

namespace VelkorHost {

std::string NothingKept(int generated, int stereoChanged) {
    if (generated == 0) {
        return "no combination passed the search's tests";
    }
    // The stereoisomer count appears even at zero: "0 of them another stereoisomer".
    return "none of the " + std::to_string(generated) + " conformers was kept, " + std::to_string(stereoChanged) +
           " of them another stereoisomer";
}

}  // namespace VelkorHost
