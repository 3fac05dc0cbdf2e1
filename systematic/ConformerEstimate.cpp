#include "ConformerEstimate.h"

#include <sstream>

namespace Velkor {

bool ExceedsConformerLimit(double estimate) { return estimate >= maximumConformerEstimate; }

// Both numbers go through a string stream with its default formatting (six
// significant digits), so large values appear as, say, 2.14748e+09.
std::string AllowedConformersText(double estimate) {
    std::ostringstream text;
    text << estimate << " conformers are sterically allowed.";
    return text.str();
}

std::string ConformerLimitText(double estimate) {
    std::ostringstream text;
    text << AllowedConformersText(estimate) << "\nThis exceeds the maximum possible for a conformer search ("
         << maximumConformerEstimate << ").";
    return text.str();
}

}  // namespace Velkor
