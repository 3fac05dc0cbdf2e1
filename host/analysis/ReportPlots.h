// The static plots of the ensemble report, as inline SVG: the energy ladder
// and the distribution of a torsion angle.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace VelkorHost {

// One line per conformer at its energy above the lowest (kcal/mol), coloured
// by its cluster (`clusterOf`, by conformer, 0-based).
std::string EnergyLadderSvg(const std::vector<double>& energies, const std::vector<std::size_t>& clusterOf);

// A histogram of angles (degrees, -180 to 180) in 10-degree bins.
std::string TorsionHistogramSvg(const std::vector<double>& angles);

// The colour of a cluster in every plot of the report.
const char* ClusterColor(std::size_t cluster);

// Text with &, <, >, " and ' as HTML entities.
std::string EscapeHtml(const std::string& text);

}  // namespace VelkorHost
