/*
 * Builds the flat term arrays that the kernel evaluates, from RDKit's MMFF typing of a molecule.
 * The entry point types a copy, sets the dielectric and switches the term families on or off in
 * the properties; the builder then reads those switches back and runs one adder for each family
 * wanted. The settings must be in place before building, because the dielectric constant is
 * multiplied into the charge products. Unit factors and leading halves are folded into the stored
 * constants too.
 */
#include "MmffParameters.h"

#include <iterator>
#include <stdexcept>
#include <string>

// RDKit's typer header needs the molecule classes declared before it.
#include <GraphMol/RDKitBase.h>

#include <ForceField/MMFF/Params.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/Substruct/SubstructMatch.h>

namespace VelkorHost {

namespace {

using RDKit::MMFF::MMFFMolProperties;

constexpr double pi = 3.14159265358979323846;
// The kernel measures bends in degrees while MMFF's force constants are per radian, so a constant
// takes one such factor for each power of the angle.
constexpr double radiansPerDegree = pi / 180.0;
// mdyne/Å to kcal/mol/Å^2.
constexpr double mdyneToKcal = 143.9325;
// Coulomb's constant in kcal Å/(mol e^2).
constexpr double coulomb = 332.0716;
// The stretch-bend energy is linear in the angle, hence a single factor: about 2.5121 in all.
constexpr double stretchBendUnit = mdyneToKcal * radiansPerDegree;
// Scales the charge product of 1-4 pairs; their van der Waals part keeps its full strength.
constexpr double oneFourElectrostaticScale = 0.75;

std::uint32_t Index(unsigned int atom) { return static_cast<std::uint32_t>(atom); }

// RDKit treats a partial charge this small as none.
bool Uncharged(double charge) { return charge < 1.0e-10 && charge > -1.0e-10; }

void AddBonds(const RDKit::ROMol& molecule, MMFFMolProperties& properties, MmffTerms& terms) {
    for (const RDKit::Bond* bond : molecule.bonds()) {
        unsigned int type = 0;
        ForceFields::MMFF::MMFFBond parameters;
        // A bond without parameters adds no term and raises no error.
        if (properties.getMMFFBondStretchParams(molecule, bond->getBeginAtomIdx(), bond->getEndAtomIdx(), type,
                                                parameters)) {
            // The half of the harmonic form is folded in: a kb of 4 mdyne/Å is stored as 287.865.
            terms.bonds.push_back({Index(bond->getBeginAtomIdx()), Index(bond->getEndAtomIdx()),
                                   0.5 * mdyneToKcal * parameters.kb, parameters.r0});
        }
    }
}

// Each angle i-j-k once: every pair of neighbours of every centre j.
template <typename PerAngle>
void ForEachAngle(const RDKit::ROMol& molecule, PerAngle perAngle) {
    for (const RDKit::Atom* centre : molecule.atoms()) {
        // The degree counts neighbours present in the graph, so implicit hydrogens form no angles.
        if (centre->getDegree() < 2) continue;
        const auto [begin, end] = molecule.getAtomNeighbors(centre);
        for (auto first = begin; first != end; ++first) {
            // Starting after `first` gives each unordered pair once: four neighbours make 3 + 2 +
            // 1 = 6 angles.
            for (auto second = std::next(first); second != end; ++second) {
                perAngle(static_cast<unsigned int>(*first), centre->getIdx(), static_cast<unsigned int>(*second));
            }
        }
    }
}

bool LinearCentre(MMFFMolProperties& properties, unsigned int atom) {
    // Linearity is a property of the MMFF atom type, not of the current geometry.
    return RDKit::MMFF::DefaultParameters::getMMFFProp()->operator()(properties.getMMFFAtomType(atom))->linh != 0;
}

// Each angle once, with its bend and stretch-bend, as far as the two
// families are wanted and have parameters.
void AddAngles(const RDKit::ROMol& molecule, MMFFMolProperties& properties, MmffTerms& terms) {
    const bool bends = properties.getMMFFAngleTerm();
    const bool stretchBends = properties.getMMFFStretchBendTerm();
    ForEachAngle(molecule, [&](unsigned int i, unsigned int j, unsigned int k) {
        unsigned int type = 0;
        ForceFields::MMFF::MMFFAngle parameters;
        const bool bend = bends && properties.getMMFFAngleBendParams(molecule, i, j, k, type, parameters);
        if (LinearCentre(properties, j)) {
            // The kernel evaluates this as ka * (1 + cos theta), so the constant takes neither the
            // half nor a degree factor. The early return also means that a linear centre gets no
            // stretch-bend.
            if (bend) terms.linearAngles.push_back({Index(i), Index(j), Index(k), mdyneToKcal * parameters.ka});
            terms.angleBendCount += bend;
            return;
        }
        // Zero constants make a missing half vanish: with ka at 0 the bend adds nothing, with kij
        // and kkj at 0 the coupling adds nothing. The kernel can then treat every entry alike.
        MmffAngleTerm term{Index(i), Index(j), Index(k), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        if (bend) {
            // Two degree factors, for the squared angle: a ka of 1 is stored as about 0.021922.
            term.ka = 0.5 * mdyneToKcal * radiansPerDegree * radiansPerDegree * parameters.ka;
            term.theta0 = parameters.theta0;
        }
        ForceFields::MMFF::MMFFStbn coupling;
        ForceFields::MMFF::MMFFBond bonds[2];
        ForceFields::MMFF::MMFFAngle angle;
        const bool stretchBend =
            stretchBends && properties.getMMFFStretchBendParams(molecule, i, j, k, type, coupling, bonds, angle);
        // The coupling keeps its own reference angle and bond lengths, since the bend above may be
        // switched off or lack parameters.
        if (stretchBend) {
            term.kij = stretchBendUnit * coupling.kbaIJK;
            term.kkj = stretchBendUnit * coupling.kbaKJI;
            term.r0ij = bonds[0].r0;
            term.r0kj = bonds[1].r0;
            term.stretchBendTheta0 = angle.theta0;
        }
        if (bend || stretchBend) terms.angles.push_back(term);
        // The two families are counted apart because one entry can carry either or both, so the
        // size of the array tells neither number.
        terms.angleBendCount += bend;
        terms.stretchBendCount += stretchBend;
    });
}

// One entry per trivalent centre, for its three bends.
void AddOops(const RDKit::ROMol& molecule, MMFFMolProperties& properties, MmffTerms& terms) {
    for (const RDKit::Atom* centre : molecule.atoms()) {
        // This test also guarantees that the loop below fills the three slots of `neighbour`
        // exactly.
        if (centre->getDegree() != 3) continue;
        unsigned int neighbour[3];
        unsigned int count = 0;
        for (const RDKit::Atom* atom : molecule.atomNeighbors(centre)) neighbour[count++] = atom->getIdx();
        const unsigned int j = centre->getIdx();
        ForceFields::MMFF::MMFFOop parameters;
        if (!properties.getMMFFOopBendParams(molecule, neighbour[0], j, neighbour[1], neighbour[2], parameters)) {
            continue;
        }
        const double koop = 0.5 * mdyneToKcal * radiansPerDegree * radiansPerDegree * parameters.koop;
        // The centre goes second, as atom j of the term; the kernel applies this one koop to all
        // three bends.
        terms.oops.push_back({Index(neighbour[0]), Index(j), Index(neighbour[1]), Index(neighbour[2]), koop});
    }
}

bool TorsionCentre(const RDKit::Atom* atom) {
    return atom->getHybridization() == RDKit::Atom::SP2 || atom->getHybridization() == RDKit::Atom::SP3;
}

// The central bonds are those RDKit's builder finds with its default query
// (no triple bonds, no terminal atoms), so that the same matches, up to its
// cap on their number, give the same torsions.
void AddTorsions(const RDKit::ROMol& molecule, MMFFMolProperties& properties, MmffTerms& terms) {
    const RDKit::ROMol* query = RDKit::MMFF::Tools::DefaultTorsionBondSmarts::query();
    const std::vector<RDKit::MatchVectType> matches =
        RDKit::SubstructMatch(molecule, *query, RDKit::SubstructMatchParameters());
    for (const RDKit::MatchVectType& match : matches) {
        // A match lists pairs of query atom and molecule atom, so `second` is the index in the
        // molecule.
        const unsigned int j = static_cast<unsigned int>(match[0].second);
        const unsigned int k = static_cast<unsigned int>(match[1].second);
        const RDKit::Bond* central = molecule.getBondBetweenAtoms(j, k);
        if (!TorsionCentre(molecule.getAtomWithIdx(j)) || !TorsionCentre(molecule.getAtomWithIdx(k))) continue;
        // Pairs each other bond of j with each other bond of k: a central bond with three further
        // neighbours at both ends gives up to 3 * 3 = 9 torsions.
        for (const RDKit::Bond* first : molecule.atomBonds(molecule.getAtomWithIdx(j))) {
            if (first == central) continue;
            const unsigned int i = first->getOtherAtomIdx(j);
            for (const RDKit::Bond* last : molecule.atomBonds(molecule.getAtomWithIdx(k))) {
                if (last == central || last == first) continue;
                const unsigned int l = last->getOtherAtomIdx(k);
                // Three-membered rings have no torsion.
                if (l == i) continue;
                unsigned int type = 0;
                ForceFields::MMFF::MMFFTor parameters;
                if (!properties.getMMFFTorsionParams(molecule, i, j, k, l, type, parameters)) continue;
                // The halves of the three-term cosine series are folded in here, so the kernel
                // multiplies by v1, v2 and v3 directly.
                terms.torsions.push_back({Index(i), Index(j), Index(k), Index(l), 0.5 * parameters.V1,
                                          0.5 * parameters.V2, 0.5 * parameters.V3});
            }
        }
    }
}

void AppendPair(MmffNonBondedPairs& pairs, unsigned int i, unsigned int j) {
    // Taken before the pair is added, so it is the slot that the caller's next pushes fill; call
    // this ahead of them.
    const auto pairIndex = static_cast<std::uint32_t>(pairs.Size());
    if (!pairs.runs.empty()) {
        MmffPairRun& last = pairs.runs.back();
        // Looking at the last run is enough because pairs arrive with i, then j, ascending. For i
        // = 0 and j = 4, 5, 7, the first run starts at 4 with a count of 2, and 7 opens a second
        // one.
        if (last.i == i && last.firstJ + last.count == j) {
            ++last.count;
            return;
        }
    }
    pairs.runs.push_back({Index(i), Index(j), 1, pairIndex});
}

void AddNonBonded(const RDKit::ROMol& molecule, MMFFMolProperties& properties, MmffTerms& terms) {
    using namespace RDKit::MMFF::Tools;
    const bool vdw = properties.getMMFFVdWTerm();
    const bool electrostatic = properties.getMMFFEleTerm();
    const unsigned int atomCount = molecule.getNumAtoms();
    boost::shared_array<std::uint8_t> relations = buildNeighborMatrix(molecule);
    // Divided once here for both dielectric models; the extra power of the distance is left to the
    // pair loop.
    const double perDielectric = coulomb / properties.getMMFFDielectricConstant();
    MmffNonBondedPairs& pairs = terms.pairs;
    for (unsigned int i = 0; i < atomCount; ++i) {
        const double qi = properties.getMMFFPartialCharge(i);
        // Starting at i + 1 counts each pair once and keeps atom i out of its own runs.
        for (unsigned int j = i + 1; j < atomCount; ++j) {
            const std::uint8_t relation = getTwoBitCell(relations, twoBitCellPos(atomCount, i, j));
            // The relations are ordered by separation, so this leaves out bonded atoms and those
            // sharing a neighbour.
            if (relation < RELATION_1_4) continue;
            ForceFields::MMFF::MMFFVdWRijstarEps contact;
            const bool hasVdw = vdw && properties.getMMFFVdWParams(i, j, contact);
            const double qj = properties.getMMFFPartialCharge(j);
            const bool hasCharges = electrostatic && !Uncharged(qi) && !Uncharged(qj);
            // A pair with neither interaction is dropped, which can split a run in two.
            if (!hasVdw && !hasCharges) continue;
            AppendPair(pairs, i, j);
            // The arrays run in parallel, so a pair pushes to all three even when it has one
            // interaction only. Without van der Waals, the 1.0 keeps the arithmetic finite and the
            // zero depth cancels the result.
            pairs.inverseRStar.push_back(hasVdw ? 1.0 / contact.R_ij_star : 1.0);
            pairs.wellDepth.push_back(hasVdw ? contact.epsilon : 0.0);
            const double scale = relation == RELATION_1_4 ? oneFourElectrostaticScale : 1.0;
            // Charges of 0.4 and -0.4 in a 1-4 pair at dielectric constant 1 give 332.0716 * -0.16
            // * 0.75, about -39.85.
            pairs.chargeProduct.push_back(hasCharges ? perDielectric * qi * qj * scale : 0.0);
        }
    }
    terms.distanceDielectric = properties.getMMFFDielectricModel() == RDKit::MMFF::DISTANCE;
}

}  // namespace

MmffTerms BuildMmffTerms(const RDKit::ROMol& molecule, MMFFMolProperties& properties) {
    // Checked before any parameter is read, since an atom that could not be typed has none to look
    // up.
    if (!properties.isValid())
        throw std::runtime_error(properties.getMMFFVariant() + " has no parameters for this molecule");
    MmffTerms terms;
    terms.atomCount = molecule.getNumAtoms();
    if (properties.getMMFFBondTerm()) AddBonds(molecule, properties, terms);
    // Bends and stretch-bends share their entries, so either switch calls for the pass, which then
    // checks each one itself.
    if (properties.getMMFFAngleTerm() || properties.getMMFFStretchBendTerm()) AddAngles(molecule, properties, terms);
    if (properties.getMMFFOopTerm()) AddOops(molecule, properties, terms);
    if (properties.getMMFFTorsionTerm()) AddTorsions(molecule, properties, terms);
    if (properties.getMMFFVdWTerm() || properties.getMMFFEleTerm()) AddNonBonded(molecule, properties, terms);
    return terms;
}

void ApplyDielectric(const EnergyModel& model, MMFFMolProperties& properties) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative values;
    // the constant is later a divisor.
    if (!(model.dielectricConstant > 0.0)) throw std::runtime_error("the dielectric constant must be positive");
    properties.setMMFFDielectricModel(model.dielectric == DielectricModel::Distance ? RDKit::MMFF::DISTANCE
                                                                                    : RDKit::MMFF::CONSTANT);
    properties.setMMFFDielectricConstant(model.dielectricConstant);
}

MmffTerms MmffTermsFor(const RDKit::ROMol& source, const EnergyModel& model, unsigned groups) {
    // The typer perceives MMFF's own aromaticity on the molecule it gets.
    if (model.variant == ForceFieldVariant::Uff) throw std::runtime_error("UFF has no MMFF94 terms");
    // Typing works on this copy, so the caller's molecule keeps its own aromaticity.
    RDKit::RWMol molecule(source);
    MMFFMolProperties properties(molecule, VariantName(model.variant));
    ApplyDielectric(model, properties);
    // A family whose bit is missing from `groups` adds no entries, and the kernel's pass over it
    // then contributes nothing.
    properties.setMMFFBondTerm((groups & MmffBondGroup) != 0);
    properties.setMMFFAngleTerm((groups & MmffAngleGroup) != 0);
    properties.setMMFFStretchBendTerm((groups & MmffStretchBendGroup) != 0);
    properties.setMMFFOopTerm((groups & MmffOopGroup) != 0);
    properties.setMMFFTorsionTerm((groups & MmffTorsionGroup) != 0);
    properties.setMMFFVdWTerm((groups & MmffVdwGroup) != 0);
    properties.setMMFFEleTerm((groups & MmffElectrostaticGroup) != 0);
    return BuildMmffTerms(molecule, properties);
}

}  // namespace VelkorHost
