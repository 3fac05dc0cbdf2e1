/*
 * Finds the tetrahedral centres and double bonds whose stereo a molecule leaves open, words a
 * warning about them, and builds the stereoisomers they allow. Enumeration counts through the
 * choices, bit k standing for open element k, so n elements give 2^n candidates. Each candidate is
 * built, written as SMILES, dropped if that SMILES was seen before, and otherwise embedded while
 * the limit allows. The same SMILES serves as the key for duplicates and as the test that an
 * embedding came out with the stereo asked for, so both uses must go through StereoisomerSmiles.
 */
#include "StereoEnumeration.h"

#include <set>
#include <stdexcept>

#include <GraphMol/Chirality.h>
#include <GraphMol/Conformer.h>
#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

namespace VelkorHost {

namespace {

// Elements whose choices multiply beyond this are not enumerated at all.
constexpr std::size_t mostElements = 20;
// Embeddings tried per stereoisomer before it is given up.
constexpr int embeddingTries = 4;

// Works on a copy because perception with cleaning switched on may change the molecule it is
// given. The copy keeps the atom and bond indices, so the results apply to the caller's molecule.
std::vector<RDKit::Chirality::StereoInfo> Unspecified(const RDKit::ROMol& molecule) {
    RDKit::RWMol copy(molecule);
    std::vector<RDKit::Chirality::StereoInfo> found;
    for (const RDKit::Chirality::StereoInfo& info : RDKit::Chirality::findPotentialStereo(copy, true, true)) {
        // Other kinds of stereo are passed over: Describe and WithChoices can only handle these
        // two.
        const bool known = info.type == RDKit::Chirality::StereoType::Atom_Tetrahedral ||
                           info.type == RDKit::Chirality::StereoType::Bond_Double;
        if (known && info.specified == RDKit::Chirality::StereoSpecified::Unspecified) {
            found.push_back(info);
        }
    }
    return found;
}

// Expects an element from Unspecified, since whatever is not tetrahedral is read as a double bond
// and its index as a bond index.
std::string Describe(const RDKit::ROMol& molecule, const RDKit::Chirality::StereoInfo& info) {
    if (info.type == RDKit::Chirality::StereoType::Atom_Tetrahedral) {
        return "atom " + std::to_string(info.centeredOn + 1);
    }
    const RDKit::Bond* bond = molecule.getBondWithIdx(info.centeredOn);
    return "double bond " + std::to_string(bond->getBeginAtomIdx() + 1) + "=" +
           std::to_string(bond->getEndAtomIdx() + 1);
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Three items read "a, b and c": nothing before the first, " and " before the last, a
        // comma before those between.
        text += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
    }
    return text;
}

// The first neighbour of the bond's atom `at` other than `other`.
unsigned int NeighbourBeside(const RDKit::ROMol& molecule, unsigned int at, unsigned int other) {
    for (const RDKit::Atom* neighbour : molecule.atomNeighbors(molecule.getAtomWithIdx(at))) {
        if (neighbour->getIdx() != other) {
            return neighbour->getIdx();
        }
    }
    throw std::logic_error("a stereo double bond atom without a neighbour");
}

// The molecule with the k-th element given as `choices` bit k says.
std::unique_ptr<RDKit::RWMol> WithChoices(const RDKit::ROMol& molecule,
                                          const std::vector<RDKit::Chirality::StereoInfo>& elements,
                                          unsigned long choices) {
    // With choices = 2 (binary 10) the first element gets its first form, clockwise or trans, and
    // the second its other form, counterclockwise or cis. The tags refer to the order of the
    // centre's neighbours, not to R and S, which does not matter as both are tried.
    auto isomer = std::make_unique<RDKit::RWMol>(molecule);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        if (elements[k].type == RDKit::Chirality::StereoType::Atom_Tetrahedral) {
            const bool second = ((choices >> k) & 1UL) != 0;
            isomer->getAtomWithIdx(elements[k].centeredOn)
                ->setChiralTag(second ? RDKit::Atom::CHI_TETRAHEDRAL_CCW : RDKit::Atom::CHI_TETRAHEDRAL_CW);
        }
    }
    // Clears the tags of centres that are none after all; it would clear
    // the double bonds' stereo too, which is therefore set after it.
    RDKit::MolOps::assignStereochemistry(*isomer, true, true);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        if (elements[k].type == RDKit::Chirality::StereoType::Bond_Double) {
            const bool second = ((choices >> k) & 1UL) != 0;
            RDKit::Bond* bond = isomer->getBondWithIdx(elements[k].centeredOn);
            const unsigned int begin = bond->getBeginAtomIdx();
            const unsigned int end = bond->getEndAtomIdx();
            // Cis and trans are meant relative to these two atoms, which RDKit needs set before it
            // accepts either value. Whichever neighbours are picked, the two choices together
            // cover both isomers.
            bond->setStereoAtoms(NeighbourBeside(*isomer, begin, end), NeighbourBeside(*isomer, end, begin));
            bond->setStereo(second ? RDKit::Bond::STEREOCIS : RDKit::Bond::STEREOTRANS);
        }
    }
    return isomer;
}

// A geometry of the isomer's own stereo, or false.
bool Embed(RDKit::RWMol& isomer, const std::string& smiles, int seed) {
    // Taken before the hydrogens are added. addHs appends its atoms at the end, so the indices
    // below this count are still the isomer's own atoms.
    const unsigned int atomCount = isomer.getNumAtoms();
    RDKit::RWMol embedded(isomer);
    embedded.clearConformers();
    RDKit::MolOps::addHs(embedded);
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    for (int attempt = 0; attempt < embeddingTries; ++attempt) {
        // Each try needs its own seed, or it would repeat the failed one: seed 7 tries 7, 8, 9 and
        // 10.
        parameters.randomSeed = seed + attempt;
        embedded.clearConformers();
        if (RDKit::DGeomHelpers::EmbedMolecule(embedded, parameters) < 0) {
            continue;
        }
        // Holds the isomer's own atoms without the added hydrogens. addConformer takes ownership
        // of it.
        auto positions = new RDKit::Conformer(atomCount);
        for (unsigned int i = 0; i < atomCount; ++i) {
            positions->setAtomPos(i, embedded.getConformer().getAtomPos(i));
        }
        positions->set3D(true);
        // Removes the input's geometry or that of a rejected try, so that one conformer is left.
        // After a failure the isomer may hold a rejected geometry and must not be used.
        isomer.clearConformers();
        isomer.addConformer(positions, true);
        // The embedding must have given the stereo asked for.
        RDKit::RWMol check(isomer);
        // Perceived on a copy, so that the isomer keeps the stereo it was given.
        RDKit::MolOps::assignStereochemistryFrom3D(check);
        if (StereoisomerSmiles(check) == smiles) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> UnspecifiedStereo(const RDKit::ROMol& molecule) {
    std::vector<std::string> names;
    for (const RDKit::Chirality::StereoInfo& info : Unspecified(molecule)) {
        names.push_back(Describe(molecule, info));
    }
    return names;
}

std::string UnspecifiedStereoWarning(const RDKit::ROMol& molecule, const std::string& hint) {
    const std::vector<std::string> names = UnspecifiedStereo(molecule);
    if (names.empty()) {
        return "";
    }
    // The pronoun follows the number of elements: "atom 3: searched as the input's geometry has
    // it", but "them" for two or more.
    return "stereo not given for " + Joined(names) + ": searched as the input's geometry has " +
           (names.size() == 1 ? "it" : "them") + "; " + hint;
}

std::string StereoisomerSmiles(const RDKit::ROMol& molecule) {
    // Explicit hydrogens go so that a molecule gives the same text with or without them.
    // Sanitising is off, which leaves the rest of the copy as it was.
    std::unique_ptr<RDKit::ROMol> heavy(RDKit::MolOps::removeHs(molecule, false, false, false));
    // The copy forgets that its stereo is perceived, and perceiving it
    // again would clear double bonds given by their stereo atoms alone.
    if (molecule.hasProp(RDKit::common_properties::_StereochemDone)) {
        heavy->setProp(RDKit::common_properties::_StereochemDone, 1, true);
    }
    return RDKit::MolToSmiles(*heavy, true);
}

Stereoisomers EnumerateStereoisomers(const RDKit::ROMol& molecule, unsigned int most, int seed) {
    Stereoisomers result;
    const std::vector<RDKit::Chirality::StereoInfo> elements = Unspecified(molecule);
    // Also keeps the shift in the loop below within an unsigned long; 20 elements already mean
    // 1048576 candidates.
    if (elements.size() > mostElements) {
        throw std::runtime_error(std::to_string(elements.size()) +
                                 " stereo elements are not given: too many stereoisomers to enumerate");
    }
    // Nothing to choose: the copy keeps the conformers it came with and is not embedded.
    if (elements.empty()) {
        auto only = std::make_unique<RDKit::RWMol>(molecule);
        only->setProp("velkor_stereoisomer", StereoisomerSmiles(*only));
        result.molecules.push_back(std::move(only));
        result.total = 1;
        return result;
    }
    // Elements that depend on others (a centre that is one only while two
    // others differ) give duplicates: counted once.
    std::set<std::string> seen;
    std::vector<std::string> failed;
    bool more = false;
    for (unsigned long choices = 0; choices < (1UL << elements.size()) && !more; ++choices) {
        std::unique_ptr<RDKit::RWMol> isomer = WithChoices(molecule, elements, choices);
        const std::string smiles = StereoisomerSmiles(*isomer);
        // Comes before the limit check, so that a duplicate neither uses up a place nor counts as
        // a further isomer.
        if (!seen.insert(smiles).second) {
            continue;
        }
        // Failed isomers use up places too and are not replaced by later ones. With most = 4 and
        // eight distinct isomers, the fifth new SMILES ends the loop and total becomes 5.
        if (result.molecules.size() + failed.size() >= most) {
            more = true;
        } else if (Embed(*isomer, smiles, seed)) {
            isomer->setProp("velkor_stereoisomer", smiles);
            result.molecules.push_back(std::move(isomer));
        } else {
            failed.push_back(smiles);
        }
    }
    result.total = static_cast<unsigned int>(seen.size());
    if (more) {
        result.notices.push_back("the molecule has more than " + std::to_string(most) + " stereoisomers; the first " +
                                 std::to_string(most) + " are searched");
    }
    for (const std::string& smiles : failed) {
        result.notices.push_back("no 3D geometry could be embedded for the stereoisomer " + smiles +
                                 "; it is left out");
    }
    return result;
}

}  // namespace VelkorHost
