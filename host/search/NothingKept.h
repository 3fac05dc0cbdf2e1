// Why a search that ran kept no conformer, in the words every front end
// gives: "none of the 12 conformers was kept, 3 of them another
// stereoisomer".
#pragma once

#include <string>

namespace VelkorHost {

// `generated` raw conformers, `stereoChanged` of them another stereoisomer.
std::string NothingKept(int generated, int stereoChanged);

}  // namespace VelkorHost
