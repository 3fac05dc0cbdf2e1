#include "EmbeddedRingShapes.h"

#include <algorithm>
#include <set>

#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/RingInfo.h>

#include "AmideGeometry.h"
#include "ConformerRms.h"
#include "MoleculeConversion.h"

namespace VelkorHost {

namespace {

constexpr std::size_t smallestEmbedded = 7;
constexpr std::size_t largestFlexedByGrids = 8;

const RDKit::RingInfo& RingsOf(const RDKit::ROMol& molecule, std::unique_ptr<RDKit::ROMol>& copy) {
    if (molecule.getRingInfo()->isInitialized()) {
        return *molecule.getRingInfo();
    }
    copy = std::make_unique<RDKit::ROMol>(molecule);
    RDKit::MolOps::findSSSR(*copy);
    return *copy->getRingInfo();
}

// A ring changes shape when one of its bonds is single and not aromatic.
bool CanChangeShape(const RDKit::ROMol& molecule, const std::vector<int>& bonds) {
    return std::any_of(bonds.begin(), bonds.end(), [&molecule](int index) {
        const RDKit::Bond* bond = molecule.getBondWithIdx(static_cast<unsigned int>(index));
        return bond->getBondType() == RDKit::Bond::SINGLE && !bond->getIsAromatic();
    });
}

// The ring atoms and their heavy neighbours, with the bonds between them: the
// neighbours tell a carbonyl carbon from a CH2 in the symmetry of the
// comparison, which measures the ring atoms alone.
Miravel::ConformerStructure RingAtomsOf(const Miravel::ConformerStructure& whole, const std::vector<int>& atoms) {
    std::set<int> chosen(atoms.begin(), atoms.end());
    for (const Miravel::ConformerBond& bond : whole.Bonds()) {
        for (const auto& [ring, other] :
             {std::make_pair(bond.Atom1(), bond.Atom2()), std::make_pair(bond.Atom2(), bond.Atom1())}) {
            if (std::binary_search(atoms.begin(), atoms.end(), ring) && whole.GetAtom(other)->AtomicNumber() > 1) {
                chosen.insert(other);
            }
        }
    }
    Miravel::ConformerStructure part;
    for (const Miravel::ConformerAtom& atom : whole.Atoms()) {
        if (chosen.count(atom.Id()) != 0) {
            part.AddAtom(atom);
        }
    }
    for (const Miravel::ConformerBond& bond : whole.Bonds()) {
        if (chosen.count(bond.Atom1()) != 0 && chosen.count(bond.Atom2()) != 0) {
            part.AddBond(bond);
        }
    }
    return part;
}

// Measured with bench/search_vs_etkdg.py on 17 macrocycles of 10 to 30 ring
// atoms: 10 embeddings per ring atom (at most 200) left 5 of them more than
// 1 kcal/mol above the lowest minimum found, 15 (at most 300) 3, at 0.51 and
// 0.77 of the time of RDKit's 300 embeddings; 20 (at most 400) gained no
// more and took longer than RDKit. Medium and bridged rings have few shapes,
// which a handful of embeddings finds.
constexpr int perMacrocycleAtom = 15;
constexpr int perMediumAtom = 2;
constexpr int fewestEmbeddings = 12;
constexpr int mostEmbeddings = 300;

// The positions of `count` embeddings of the molecule, whose stereo is
// assigned. Half start
// from the eigenvectors of the distance matrix, half from random
// coordinates: the first mostly give a large ring's commonest shapes and
// missed the lowest of cyclododecane and of a macrolide, which the second
// found; the second alone missed most shapes of rings of 16 to 30 atoms.
std::vector<RDGeom::POINT3D_VECT> Embed(const RDKit::ROMol& molecule, unsigned int count, int seed) {
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.useMacrocycleTorsions = true;
    parameters.useMacrocycle14config = true;
    parameters.enforceChirality = true;
    parameters.numThreads = 1;
    std::vector<RDGeom::POINT3D_VECT> conformers;
    for (const bool randomStart : {false, true}) {
        RDKit::RWMol embedded(molecule);
        parameters.useRandomCoords = randomStart;
        parameters.randomSeed = seed == -1 ? -1 : seed + (randomStart ? 1 : 0);
        const unsigned int share = randomStart ? count - count / 2 : count / 2;
        for (int id : RDKit::DGeomHelpers::EmbedMultipleConfs(embedded, share, parameters)) {
            conformers.push_back(embedded.getConformer(id).getPositions());
        }
    }
    return conformers;
}

}  // namespace

int EmbeddedRings::Embeddings() const {
    const int perAtom = macrocycleSizes.empty() ? perMediumAtom : perMacrocycleAtom;
    return std::clamp(perAtom * static_cast<int>(atoms.size()), fewestEmbeddings, mostEmbeddings);
}

EmbeddedRings RingsToEmbed(const RDKit::ROMol& molecule) {
    std::unique_ptr<RDKit::ROMol> copy;
    const RDKit::RingInfo& info = RingsOf(molecule, copy);
    const std::vector<std::vector<int>>& bondRings = info.bondRings();
    const std::vector<std::vector<int>>& atomRings = info.atomRings();
    std::set<int> atoms;
    std::set<int> compared;
    EmbeddedRings rings;
    for (std::size_t r = 0; r < bondRings.size(); ++r) {
        const std::vector<int>& bonds = bondRings[r];
        if (!CanChangeShape(molecule, bonds)) {
            continue;
        }
        for (int index : atomRings[r]) {
            compared.insert(index + 1);
        }
        bool bridged = false;
        for (std::size_t other = 0; other < bondRings.size() && !bridged; ++other) {
            if (other == r) {
                continue;
            }
            const std::size_t shared =
                static_cast<std::size_t>(std::count_if(bonds.begin(), bonds.end(), [&](int bond) {
                    return std::find(bondRings[other].begin(), bondRings[other].end(), bond) != bondRings[other].end();
                }));
            bridged = shared >= 2;
        }
        if (bonds.size() < smallestEmbedded && !bridged) {
            continue;
        }
        for (int index : atomRings[r]) {
            atoms.insert(index + 1);
        }
        if (bonds.size() > largestFlexedByGrids) {
            rings.macrocycleSizes.push_back(static_cast<unsigned int>(bonds.size()));
        }
    }
    rings.atoms.assign(atoms.begin(), atoms.end());
    rings.compared.assign(compared.begin(), compared.end());
    return rings;
}

EmbeddedShapes EmbedRingShapes(const RDKit::ROMol& molecule, const EmbeddedRings& rings,
                               const SearchedMolecule& searched, const std::vector<KeptConformer>& more,
                               const EnsembleLimits& limits, int embeddings, int seed, const ClientSettings& client) {
    EmbeddedShapes found;
    const Miravel::ConformerStructure& start = searched.structure;
    ConformerRms ringRms(RingAtomsOf(start, rings.compared), rings.compared);
    EnsembleLimits shapeLimits = limits;
    shapeLimits.maxConformers = 0;
    ConformerEnsemble shapes(shapeLimits, ringRms);
    shapes.Add(start, searched.field.Energy(start));
    for (const KeptConformer& shape : more) {
        shapes.Add(shape.structure, shape.energy);
    }

    // The embeddings keep the input's configurations: those the file's
    // coordinates give, stereo double bonds of large rings included.
    RDKit::RWMol configured(molecule);
    RDKit::MolOps::assignStereochemistryFrom3D(configured);
    const AmideGeometry amides(molecule, start);
    const auto keeps = [&](const Miravel::ConformerStructure& structure) {
        return searched.stereo.Matches(structure) && amides.Matches(structure);
    };
    // Embeddings rarely give a cis amide of a cyclic peptide: while fewer
    // than half keep the input's, another round is drawn.
    const unsigned int wanted = static_cast<unsigned int>(std::max(embeddings, 2));
    constexpr int rounds = 3;
    unsigned int kept = 0;
    Miravel::ConformerStructure structure = start;
    for (int round = 0; round < rounds && 2 * kept < wanted && found.stop == EnsembleClient::Stop::None; ++round) {
        for (const RDGeom::POINT3D_VECT& positions : Embed(configured, wanted, seed == -1 ? -1 : seed + 2 * round)) {
            found.stop = EnsembleClient::StopDue(searched.started, client);
            if (found.stop != EnsembleClient::Stop::None) {
                break;
            }
            ++found.embedded;
            for (Miravel::ConformerAtom& atom : structure.Atoms()) {
                const unsigned int index = static_cast<unsigned int>(atom.Id() - 1);
                atom.Coord(FinitePosition(positions.at(index), index));
            }
            // Another configuration before the minimisation stays one.
            if (!keeps(structure)) {
                ++found.rejected;
                continue;
            }
            ++found.minimized;
            double energy = searched.field.Minimize(structure);
            // The shapes join the ensemble as they are: their hydrogens get
            // the best orientation as every other minimum's.
            if (searched.orientations != nullptr) {
                searched.orientations->Improve(searched.field, structure, energy, [&](unsigned int, unsigned int) {
                    return EnsembleClient::StopDue(searched.started, client) != EnsembleClient::Stop::None;
                });
            }
            if (!keeps(structure)) {
                ++found.rejected;
                continue;
            }
            ++kept;
            shapes.Add(structure, energy);
        }
    }
    found.shapes = shapes.Conformers();
    return found;
}

}  // namespace VelkorHost
