// What CAlignRmsSymmetry::Start gathers for one alignment.
#pragma once

#include <cstdint>
#include <vector>

#include "TopsymRms.h"
#include <velkor/ConformerAccess.h>
#include <velkor/ConformerStructure.h>

namespace Velkor {

struct TOPSYM_RMS_DATA {
    const Miravel::ConformerStructure* reference = nullptr;
    const Miravel::ConformerStructure* structure = nullptr;
    const std::vector<Miravel::ConformerAtom*>* compared = nullptr;
    std::int32_t structureAtomCount = 0;
    TOPSYM_RMS_HANDLE* handle = nullptr;  // registered; closed by Align
    const Miravel::ConformerAccess* access = nullptr;
    std::int32_t hasSymmetry = 0;
    std::int32_t comparedCount = 0;
    // Atom index in the reference of each compared atom; handed to the
    // handle when it is opened.
    std::vector<std::int32_t> atomMap;
};

}  // namespace Velkor
