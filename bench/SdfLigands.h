// Ligands read from an SD file (V2000 blocks), each with a second
// conformer made from the first: turned, shifted and with every atom moved
// by a fixed pseudo-random offset of up to 0.4 Å, as a probe that is close
// to the reference but not on it.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SymmetryLigands.h"

namespace bench_ligands {

inline int AtomicNumberOf(const std::string& symbol) {
    static const char* const kSymbols[] = {"H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg",
                                           "Al", "Si", "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr",
                                           "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br"};
    for (std::size_t k = 0; k < sizeof(kSymbols) / sizeof(kSymbols[0]); ++k) {
        if (symbol == kSymbols[k]) return static_cast<int>(k) + 1;
    }
    return symbol == "I" ? 53 : 0;
}

// The molecules of the file, named by their title lines; none when the file
// cannot be read.
inline std::vector<Ligand> ReadSdf(const std::string& path) {
    std::vector<Ligand> ligands;
    static std::deque<std::string> names;  // Ligand holds a plain pointer
    std::ifstream in(path);
    std::string title;
    while (std::getline(in, title)) {
        while (!title.empty() && std::isspace(static_cast<unsigned char>(title.back()))) title.pop_back();
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        std::getline(in, line);
        const int atomCount = std::atoi(line.substr(0, 3).c_str());
        const int bondCount = std::atoi(line.substr(3, 3).c_str());
        Ligand l;
        std::uint32_t seed = static_cast<std::uint32_t>(ligands.size()) * 2654435761u + 1u;
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return 0.4 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 2.0 / std::sqrt(3.0);
        };
        const double c = std::cos(0.7), s = std::sin(0.7);
        for (int k = 0; k < atomCount && std::getline(in, line); ++k) {
            std::istringstream fields(line);
            LigandAtom a{};
            std::string symbol;
            fields >> a.x >> a.y >> a.z >> symbol;
            a.element = AtomicNumberOf(symbol);
            a.x2 = c * a.x - s * a.y + 1.5 + noise();
            a.y2 = s * a.x + c * a.y - 0.5 + noise();
            a.z2 = a.z + 2.0 + noise();
            l.atoms.push_back(a);
        }
        for (int k = 0; k < bondCount && std::getline(in, line); ++k) {
            const int first = std::atoi(line.substr(0, 3).c_str());
            const int second = std::atoi(line.substr(3, 3).c_str());
            l.bonds.emplace_back(first - 1, second - 1);
        }
        while (std::getline(in, line) && line.rfind("$$$$", 0) != 0) {}
        names.push_back(title.empty() ? "ligand" + std::to_string(ligands.size() + 1) : title);
        l.name = names.back().c_str();
        ligands.push_back(std::move(l));
    }
    return ligands;
}

// The ligand without its hydrogens (and their bonds), atoms renumbered.
inline Ligand HeavyAtoms(const Ligand& l) {
    Ligand heavy;
    heavy.name = l.name;
    std::vector<int> index(l.atoms.size(), -1);
    for (std::size_t k = 0; k < l.atoms.size(); ++k) {
        if (l.atoms[k].element == 1) continue;
        index[k] = static_cast<int>(heavy.atoms.size());
        heavy.atoms.push_back(l.atoms[k]);
    }
    for (const auto& b : l.bonds) {
        const int first = index[static_cast<std::size_t>(b.first)];
        const int second = index[static_cast<std::size_t>(b.second)];
        if (first >= 0 && second >= 0) heavy.bonds.emplace_back(first, second);
    }
    return heavy;
}

}  // namespace bench_ligands
