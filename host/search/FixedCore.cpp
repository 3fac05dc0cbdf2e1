/*
 * Holds a core of a molecule at fixed places during a search. The core is found by a SMARTS
 * pattern or as the substructure shared with a template, on copies without hydrogens whose atoms
 * remember their original index. The constructor superposes the molecule on the core's places,
 * adds the rest of rings the core cuts, marks the held atoms and writes the new coordinates back.
 * The other methods then work on search structures, whose atom ids are the molecule's indices plus
 * one: they remove torsions the core forbids, move a structure back onto the core and measure how
 * far it strays. `held` and `places` run in parallel, with `held` ascending.
 */
#include "FixedCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include <GraphMol/Conformer.h>
#include <GraphMol/FMCS/FMCS.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>
#include <velkor/CKabschFit.h>

namespace VelkorHost {

namespace {

// Below this many atoms a common substructure places nothing: two atoms
// leave the molecule free to turn about their bond.
constexpr unsigned int fewestCoreAtoms = 3;
// How long the common substructure of a template and a molecule may take.
constexpr unsigned int commonSubstructureSeconds = 10;

// The first property lives only on the hydrogen-free copies and leads back to the original atom;
// the second stays on the caller's molecule and is what IsHeldAtom looks for.
const char* const originalIndex = "velkor_core_index";
const char* const heldMark = "_velkorHeld";

// Whether the file name ends so, in any letter case.
bool EndsWith(const std::string& text, const std::string& end) {
    // Without this check a name shorter than the ending would put the iterator below before the
    // start of the text.
    if (text.size() < end.size()) {
        return false;
    }
    // Only the file name is lowered, so `end` has to be given in lower case.
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The molecule without hydrogens, each atom knowing its index in the
// molecule.
std::unique_ptr<RDKit::RWMol> HeavyAtoms(const RDKit::ROMol& molecule) {
    auto heavy = std::make_unique<RDKit::RWMol>(molecule);
    for (RDKit::Atom* atom : heavy->atoms()) {
        // Written before the hydrogens go, because their removal renumbers the atoms that stay. If
        // atom 0 is a hydrogen and atom 1 a carbon, the carbon becomes atom 0 but still carries 1.
        atom->setProp<unsigned int>(originalIndex, atom->getIdx());
    }
    // The hydrogens removed still count (as explicit ones) for SMARTS such
    // as [OH].
    RDKit::MolOps::removeHs(*heavy, false, true, false);
    // The removal runs without sanitising, so valences and rings are brought up to date here;
    // SMARTS terms on hydrogen counts or rings read them. The argument false keeps unusual
    // valences from throwing.
    heavy->updatePropertyCache(false);
    if (!heavy->getRingInfo()->isInitialized()) {
        RDKit::MolOps::findSSSR(*heavy);
    }
    return heavy;
}

// Translates an atom index of the hydrogen-free copy into one of the original. `heavy` must come
// from HeavyAtoms of the same `original`; the range check notices a mismatch only when the index
// is too large.
unsigned int IndexIn(const RDKit::ROMol& original, const RDKit::ROMol& heavy, int heavyIndex) {
    const unsigned int index =
        heavy.getAtomWithIdx(static_cast<unsigned int>(heavyIndex))->getProp<unsigned int>(originalIndex);
    if (index >= original.getNumAtoms()) {
        throw std::logic_error("core atom index out of range");
    }
    return index;
}

Miravel::CPoint3d PointOf(const RDKit::Conformer& conformer, unsigned int index) {
    const RDGeom::Point3D& p = conformer.getAtomPos(index);
    return Miravel::CPoint3d(p.x, p.y, p.z);
}

std::unique_ptr<RDKit::ROMol> ParseSmarts(const std::string& smarts) {
    std::unique_ptr<RDKit::ROMol> query;
    try {
        query.reset(RDKit::SmartsToMol(smarts));
    } catch (const std::exception&) {
        // A parser that throws and one that returns null end in the same message below, which also
        // turns down a pattern without atoms. Callers can therefore rely on at least one query
        // atom.
        query.reset();
    }
    if (!query || query->getNumAtoms() == 0) {
        throw std::runtime_error("the core '" + smarts + "' is not a SMARTS pattern");
    }
    return query;
}

// Atom numbers (1-based) of a match, for messages.
std::string AtomList(const RDKit::MatchVectType& match, const RDKit::ROMol& original, const RDKit::ROMol& heavy) {
    std::vector<unsigned int> atoms;
    for (const auto& pair : match) {
        atoms.push_back(IndexIn(original, heavy, pair.second) + 1);
    }
    // Matches come in the order of the query's atoms; sorted, the indices 4, 0 and 2 read as "1 3
    // 5".
    std::sort(atoms.begin(), atoms.end());
    std::string text;
    for (const unsigned int atom : atoms) {
        text += (text.empty() ? "" : " ") + std::to_string(atom);
    }
    return text;
}

// The one match of a SMARTS core (as sets of atoms); `what` names the
// molecule in messages.
RDKit::MatchVectType OnlyMatch(const RDKit::ROMol& query, const RDKit::ROMol& original, const RDKit::ROMol& heavy,
                               const std::string& smarts, const std::string& what) {
    std::vector<RDKit::MatchVectType> matches;
    // The last argument keeps one match for each set of atoms. A benzene pattern maps onto a
    // single benzene ring in twelve ways, yet counts as one match here, so symmetry alone does not
    // make a core ambiguous.
    RDKit::SubstructMatch(heavy, query, matches, true);
    if (matches.empty()) {
        throw std::runtime_error(what + " has no core: '" + smarts + "' does not match it");
    }
    if (matches.size() > 1) {
        throw std::runtime_error("the core '" + smarts + "' matches " + what + " " + std::to_string(matches.size()) +
                                 " times (atoms " + AtomList(matches[0], original, heavy) + " and " +
                                 AtomList(matches[1], original, heavy) + (matches.size() > 2 ? ", ..." : "") +
                                 "): give a core that matches once");
    }
    return matches.front();
}

// The deviation left after the best superposition of `moving` on `fixed`, paired by position in
// the two lists. Neither list is changed, so candidates can be compared without moving the
// molecule.
double FitRms(const std::vector<Miravel::CPoint3d>& fixed, const std::vector<Miravel::CPoint3d>& moving) {
    Velkor::CKabschAccumulator fit;
    fit.ResetCalculation();
    for (std::size_t k = 0; k < fixed.size(); ++k) {
        fit.SumAtomAlign(fixed[k], moving[k]);
    }
    double rms = 0.0;
    fit.Calculate(rms);
    return rms;
}

// Pairs of a molecule atom and the template atom it sits on (original
// indices), the positions those atoms have.
struct CoreMatch {
    // The three lists run in parallel: entry k of each belongs to the same core atom.
    std::vector<unsigned int> atoms;
    std::vector<int> templateAtoms;  // -1: no template, the molecule's own
    std::vector<Miravel::CPoint3d> places;
};

unsigned int HeavyDegree(const RDKit::ROMol& molecule, unsigned int index) {
    unsigned int degree = 0;
    for (const RDKit::Atom* neighbour : molecule.atomNeighbors(molecule.getAtomWithIdx(index))) {
        // Hydrogens are left out so that a template with explicit hydrogens compares fairly with a
        // molecule without them, and the other way round.
        degree += neighbour->getAtomicNum() > 1 ? 1 : 0;
    }
    return degree;
}

// Of the ways the query maps onto the molecule, the one whose atoms have as
// many heavy neighbours as their template atoms the most often (a core's
// symmetry is seldom the molecule's: a pyrimidine turned over puts its
// substituent where the template has none), and of those the one whose
// atoms lie closest (after superposition) to where the template's lie.
CoreMatch ClosestMapping(const RDKit::ROMol& query, const RDKit::ROMol& molecule, const RDKit::ROMol& heavy,
                         const RDKit::ROMol& templ, const std::vector<int>& templateAtoms,
                         const std::vector<Miravel::CPoint3d>& places, const std::set<unsigned int>* onlyAtoms) {
    std::vector<RDKit::MatchVectType> matches;
    // Here every mapping is wanted, also those onto the same atoms, so duplicates are kept: a
    // benzene ring gives all twelve. At most 1000 mappings are looked at.
    RDKit::SubstructMatch(heavy, query, matches, false, true, false, false, 1000);
    const RDKit::Conformer& conformer = molecule.getConformer();
    CoreMatch best;
    double lowest = std::numeric_limits<double>::infinity();
    int mostAlike = -1;
    // Both lists are indexed by query atom, like `places` and `templateAtoms`, so entry k can be
    // compared across all four. A match covers every query atom, so nothing is left over from the
    // match before.
    std::vector<Miravel::CPoint3d> points(places.size());
    std::vector<unsigned int> atoms(places.size());
    for (const RDKit::MatchVectType& match : matches) {
        for (const auto& pair : match) {
            const unsigned int atom = IndexIn(molecule, heavy, pair.second);
            atoms[static_cast<std::size_t>(pair.first)] = atom;
            points[static_cast<std::size_t>(pair.first)] = PointOf(conformer, atom);
        }
        // With a SMARTS core the molecule's atoms are already settled; a mapping that reaches
        // outside them is passed over.
        if (onlyAtoms != nullptr &&
            !std::all_of(atoms.begin(), atoms.end(), [&](unsigned int atom) { return onlyAtoms->count(atom) > 0; })) {
            continue;
        }
        int alike = 0;
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            alike += HeavyDegree(molecule, atoms[k]) == HeavyDegree(templ, static_cast<unsigned int>(templateAtoms[k]))
                         ? 1
                         : 0;
        }
        const double rms = FitRms(places, points);
        // Likeness goes first and the fit only breaks ties: 6 atoms alike at an RMS of 0.9 beat 5
        // alike at 0.1, while between two mappings with 6 alike the lower RMS wins. Starting from
        // -1 lets the first mapping in even when no atom is alike.
        if (alike > mostAlike || (alike == mostAlike && rms < lowest)) {
            mostAlike = alike;
            lowest = rms;
            best.atoms = atoms;
        }
    }
    // Still empty when the query has no mapping or each one was passed over.
    if (best.atoms.empty()) {
        throw std::runtime_error("the molecule has no core");
    }
    best.templateAtoms = templateAtoms;
    best.places = places;
    return best;
}

// Settles which atoms form the core and where they belong. Without a template the SMARTS match in
// the molecule gives both; with one, the places come from the template, and the core from the
// SMARTS or, when that is empty, from the common substructure. Both template routes end in
// ClosestMapping, which chooses which core atom goes to which place.
CoreMatch MatchCore(const RDKit::ROMol& molecule, const CoreRequest& request) {
    const std::unique_ptr<RDKit::RWMol> heavy = HeavyAtoms(molecule);
    if (request.templateMolecule == nullptr) {
        // The molecule is its own template.
        const std::unique_ptr<RDKit::ROMol> query = ParseSmarts(request.smarts);
        const RDKit::MatchVectType match = OnlyMatch(*query, molecule, *heavy, request.smarts, "the molecule");
        CoreMatch core;
        for (const auto& pair : match) {
            const unsigned int atom = IndexIn(molecule, *heavy, pair.second);
            core.atoms.push_back(atom);
            // Marks the place as the molecule's own, so the constructor does not look for this
            // atom in a template ring.
            core.templateAtoms.push_back(-1);
            core.places.push_back(PointOf(molecule.getConformer(), atom));
        }
        return core;
    }
    const RDKit::ROMol& templ = *request.templateMolecule;
    const std::unique_ptr<RDKit::RWMol> heavyTemplate = HeavyAtoms(templ);
    std::unique_ptr<RDKit::ROMol> query;
    std::set<unsigned int> matchedAtoms;
    const std::set<unsigned int>* only = nullptr;
    RDKit::MatchVectType inTemplate;
    if (!request.smarts.empty()) {
        query = ParseSmarts(request.smarts);
        inTemplate = OnlyMatch(*query, templ, *heavyTemplate, request.smarts, "the template");
        // The molecule's one set of core atoms, then the mapping onto it
        // that fits the template best (symmetric cores map several ways).
        for (const auto& pair : OnlyMatch(*query, molecule, *heavy, request.smarts, "the molecule")) {
            // Only the set of atoms is taken from this match; its pairing with the query is one of
            // possibly many and is chosen anew in ClosestMapping.
            matchedAtoms.insert(IndexIn(molecule, *heavy, pair.second));
        }
        only = &matchedAtoms;
    } else {
        const std::vector<RDKit::ROMOL_SPTR> pair{RDKit::ROMOL_SPTR(new RDKit::ROMol(*heavyTemplate)),
                                                  RDKit::ROMOL_SPTR(new RDKit::ROMol(*heavy))};
        // The substructure must occur in both molecules, ring atoms match only ring atoms, and a
        // ring counts only if it is shared whole. When the time runs out, the search gives what it
        // has found by then, which may be smaller than the largest possible.
        const RDKit::MCSResult common =
            RDKit::findMCS(pair, true, 1.0, commonSubstructureSeconds, false, false, true, true);
        if (common.NumAtoms < fewestCoreAtoms || common.SmartsString.empty()) {
            throw std::runtime_error("the molecule shares no core with the template (" +
                                     std::to_string(common.NumAtoms) + (common.NumAtoms == 1 ? " atom" : " atoms") +
                                     " in common, whole rings counted)");
        }
        query = ParseSmarts(common.SmartsString);
        std::vector<RDKit::MatchVectType> matches;
        RDKit::SubstructMatch(*heavyTemplate, *query, matches, true);
        if (matches.empty()) {
            throw std::runtime_error("the common substructure does not match the template");
        }
        // Unlike a SMARTS core, a common substructure may occur in the template several times; the
        // first occurrence sets the places, and the molecule's side is then free to take any
        // mapping.
        inTemplate = matches.front();
    }
    // Indexed by query atom. The template match has a pair for each query atom, so no -1 is left
    // when ClosestMapping uses these as atom indices.
    std::vector<int> templateAtoms(query->getNumAtoms(), -1);
    std::vector<Miravel::CPoint3d> places(query->getNumAtoms());
    for (const auto& pair : inTemplate) {
        const unsigned int atom = IndexIn(templ, *heavyTemplate, pair.second);
        templateAtoms[static_cast<std::size_t>(pair.first)] = static_cast<int>(atom);
        places[static_cast<std::size_t>(pair.first)] = PointOf(templ.getConformer(), atom);
    }
    return ClosestMapping(*query, molecule, *heavy, templ, templateAtoms, places, only);
}

const RDKit::RingInfo& RingsOf(const RDKit::ROMol& molecule) {
    // Rings are found on first use and stored in the molecule, even though the reference is const.
    if (!molecule.getRingInfo()->isInitialized()) {
        RDKit::MolOps::findSSSR(molecule);
    }
    return *molecule.getRingInfo();
}

// The template ring that holds the core's atoms of `ring` in the same order
// around it, with the template atom of every atom of `ring`; empty when the
// template has none.
std::vector<int> TemplateRing(const std::vector<int>& ring, const std::map<unsigned int, int>& onTemplate,
                              const RDKit::ROMol& templ) {
    const std::size_t n = ring.size();
    std::size_t first = n;
    for (std::size_t k = 0; k < n && first == n; ++k) {
        if (onTemplate.count(static_cast<unsigned int>(ring[k])) > 0) {
            first = k;
        }
    }
    const int start = onTemplate.at(static_cast<unsigned int>(ring[first]));
    for (const std::vector<int>& candidate : RingsOf(templ).atomRings()) {
        const auto at = std::find(candidate.begin(), candidate.end(), start);
        if (candidate.size() != n || at == candidate.end()) {
            continue;
        }
        const std::size_t offset = static_cast<std::size_t>(at - candidate.begin());
        // Two rings may list their atoms in opposite senses, so the candidate is read both ways
        // from the shared start atom. If both agree with the core, the forward reading is
        // returned.
        for (const int direction : {1, -1}) {
            std::vector<int> mapped(n);
            bool agrees = true;
            for (std::size_t k = 0; k < n && agrees; ++k) {
                // Steps around the ring from the first core atom, with n added so that the
                // unsigned difference cannot wrap. For n = 6, first = 2 and offset = 4, k = 3 is
                // one step on and lands at position 5 forwards or 3 backwards; k = 0 is four steps
                // on and lands at 2 or 0.
                const std::size_t steps = (k + n - first) % n;
                const std::size_t position = direction > 0 ? (offset + steps) % n : (offset + n - steps % n) % n;
                mapped[k] = candidate[position];
                const auto known = onTemplate.find(static_cast<unsigned int>(ring[k]));
                // Only atoms with a known template atom can rule a reading out; the others take
                // whichever template atom falls on their position.
                agrees = known == onTemplate.end() || known->second == mapped[k];
            }
            if (agrees) {
                return mapped;
            }
        }
    }
    return {};
}

}  // namespace

// The ending of the name picks the reader, and the hydrogens in the file are kept. From an SD file
// only the first record is read.
std::shared_ptr<const RDKit::ROMol> ReadCoreTemplate(const std::string& path) {
    std::unique_ptr<RDKit::ROMol> molecule;
    const std::string& name = path;
    try {
        if (EndsWith(name, ".sdf") || EndsWith(name, ".sd") || EndsWith(name, ".mol")) {
            RDKit::SDMolSupplier supplier(path, true, false);
            if (!supplier.atEnd()) {
                molecule.reset(supplier.next());
            }
        } else if (EndsWith(name, ".mol2")) {
            molecule.reset(RDKit::Mol2FileToMol(path, true, false));
        } else if (EndsWith(name, ".pdb") || EndsWith(name, ".ent")) {
            molecule.reset(RDKit::PDBFileToMol(path, true, false));
        } else {
            // Not a BadFileException, so it passes the handler below with its own message.
            throw std::runtime_error("the template " + path + " is not an SD, MOL2 or PDB file");
        }
    } catch (const RDKit::BadFileException&) {
        throw std::runtime_error("the template " + path + " cannot be read");
    }
    // Covers an empty SD file, a record the reader could not turn into a molecule and a molecule
    // without atoms.
    if (!molecule || molecule->getNumAtoms() == 0) {
        throw std::runtime_error("the template " + path + " holds no molecule that can be read");
    }
    return CoreTemplate(*molecule, "the template " + path);
}

std::shared_ptr<const RDKit::ROMol> CoreTemplate(const RDKit::ROMol& molecule, const std::string& name) {
    bool deep = false;
    if (molecule.getNumConformers() > 0) {
        for (const RDGeom::Point3D& p : molecule.getConformer().getPositions()) {
            // One atom off the plane z = 0 is enough. A drawing has z = 0 throughout and is
            // refused, as is a molecule without a conformer, for which the loop never runs.
            deep = deep || std::fabs(p.z) > 1e-4;
        }
    }
    if (!deep) {
        throw std::runtime_error(name + " has no 3D coordinates");
    }
    auto copy = std::make_shared<RDKit::ROMol>(molecule);
    // Only the first conformer is the template.
    const RDKit::Conformer first = copy->getConformer();
    // `first` is a copy, not a reference, because this call destroys the conformer it was taken
    // from.
    copy->clearConformers();
    // The molecule takes ownership of the new conformer and numbers it afresh.
    copy->addConformer(new RDKit::Conformer(first), true);
    return copy;
}

bool IsHeldAtom(const RDKit::Atom& atom) { return atom.hasProp(heldMark); }

// The parsed pattern is thrown away; what counts is the exception for a bad one.
void CheckCoreSmarts(const std::string& smarts) { ParseSmarts(smarts); }

// Makes the same template match as MatchCore, with the same errors, but needs no molecule to
// search. Without a pattern or a template there is nothing to check yet, and it returns quietly.
void CheckCoreTemplate(const CoreRequest& request) {
    if (request.smarts.empty() || request.templateMolecule == nullptr) {
        return;
    }
    const std::unique_ptr<RDKit::ROMol> query = ParseSmarts(request.smarts);
    const std::unique_ptr<RDKit::RWMol> heavy = HeavyAtoms(*request.templateMolecule);
    OnlyMatch(*query, *request.templateMolecule, *heavy, request.smarts, "the template");
}

// Changes the molecule passed in: its conformer is moved onto the core's places and its held atoms
// are marked. The matching comes first, so a core that cannot be found throws before anything has
// changed.
FixedCore::FixedCore(RDKit::RWMol& molecule, const CoreRequest& request) {
    if (molecule.getNumConformers() == 0) {
        throw std::runtime_error("the molecule has no coordinates");
    }
    const CoreMatch core = MatchCore(molecule, request);
    RDKit::Conformer& conformer = molecule.getConformer();
    // The whole molecule onto the template by its core, then the core's
    // atoms exactly onto their places.
    Velkor::CKabschAccumulator fit;
    fit.ResetCalculation();
    for (std::size_t k = 0; k < core.atoms.size(); ++k) {
        // The place is the fixed point and the molecule's atom the moving one, so the result
        // carries the molecule onto the template. Swapped, it would be the reverse motion.
        fit.SumAtomAlign(core.places[k], PointOf(conformer, core.atoms[k]));
    }
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    fit.Calculate(rms, rotation, translation);
    Miravel::ConformerStructure moved;
    for (unsigned int k = 0; k < molecule.getNumAtoms(); ++k) {
        // Structure ids start at 1, so atom k gets id k + 1; later lookups and the copy back rely
        // on it.
        moved.AddAtom(static_cast<int>(k) + 1, 0, PointOf(conformer, k));
    }
    moved.Transform(rotation, translation);
    // An ordered map, so that the held atoms come out below in ascending order.
    std::map<unsigned int, Miravel::CPoint3d> placed;
    std::map<unsigned int, int> onTemplate;
    for (std::size_t k = 0; k < core.atoms.size(); ++k) {
        placed[core.atoms[k]] = core.places[k];
        if (core.templateAtoms[k] >= 0) {
            onTemplate[core.atoms[k]] = core.templateAtoms[k];
        }
    }
    // Rings cut by the core keep their shape: the template's where it has
    // the ring, else the molecule's, carried along with the core.
    for (const std::vector<int>& ring : RingsOf(molecule).atomRings()) {
        const auto inCore = std::count_if(ring.begin(), ring.end(),
                                          [&](int atom) { return placed.count(static_cast<unsigned int>(atom)) > 0; });
        // A ring that shares no atom or one atom with the core can still turn against it and stays
        // free, and a ring wholly placed needs nothing. With 2 of 6 atoms placed, the other 4 are
        // added.
        if (inCore < 2 || static_cast<std::size_t>(inCore) == ring.size()) {
            continue;
        }
        std::vector<int> mapped;
        if (request.templateMolecule != nullptr) {
            mapped = TemplateRing(ring, onTemplate, *request.templateMolecule);
        }
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const unsigned int atom = static_cast<unsigned int>(ring[k]);
            if (placed.count(atom) > 0) {
                continue;
            }
            // `moved` is already superposed on the core, so a ring atom taken from it keeps the
            // molecule's own ring shape next to the core. A template atom needs no transformation,
            // since the places are in the template's frame.
            placed[atom] = mapped.empty() ? moved.GetAtom(static_cast<int>(atom) + 1)->Coord()
                                          : PointOf(request.templateMolecule->getConformer(),
                                                    static_cast<unsigned int>(mapped[k]));
        }
    }
    for (RDKit::Atom* atom : molecule.atoms()) {
        // Marks from an earlier core are removed first: IsHeldAtom asks only whether the mark
        // exists, so an old one would still count.
        atom->clearProp(heldMark);
    }
    for (const auto& [atom, place] : placed) {
        // Set as a computed property, which RDKit discards when computed properties are cleared.
        molecule.getAtomWithIdx(atom)->setProp(heldMark, true, true);
        // The map yields its keys in ascending order, and Held depends on that for its binary
        // search. `places` is filled in the same step to stay in line.
        held.push_back(atom);
        places.push_back(place);
        // The superposition brings core atoms only close to their places; this puts them there
        // exactly.
        moved.GetAtom(static_cast<int>(atom) + 1)->Coord(place);
    }
    // All atoms are written back, not only the held ones, so that the rest of the molecule travels
    // with its core.
    for (const Miravel::ConformerAtom& atom : moved.Atoms()) {
        conformer.setAtomPos(static_cast<unsigned int>(atom.Id() - 1),
                             RDGeom::Point3D(atom.Coord().x, atom.Coord().y, atom.Coord().z));
    }
}

// A torsion turns about the bond between its second and third atoms, so it is fixed when both are
// held, whatever its end atoms are. With indices 4 and 5 held, the torsion 3-5-6-9 in 1-based ids
// is held; with only one of them held it stays free.
bool FixedCore::Held(const Miravel::ConformerTorsion& torsion) const {
    const auto isHeld = [this](int id) {
        return id >= 1 && std::binary_search(held.begin(), held.end(), static_cast<unsigned int>(id - 1));
    };
    return isHeld(torsion.Atom2()) && isHeld(torsion.Atom3());
}

void FixedCore::DropHeldTorsions(Miravel::ConformerStructure& structure) const {
    std::vector<Miravel::ConformerTorsion> kept;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (!Held(torsion)) {
            kept.push_back(torsion);
        }
    }
    // Nothing to drop, so the structure's list is left as it is.
    if (kept.size() == structure.Torsions().size()) {
        return;
    }
    // The whole list is cleared and refilled, which is why `kept` holds copies; the remaining
    // torsions keep their order.
    structure.DeleteTorsions();
    for (const Miravel::ConformerTorsion& torsion : kept) {
        structure.AddTorsion(torsion);
    }
}

// Ask before DropHeldTorsions; afterwards the count is 0.
int FixedCore::HeldTorsions(const Miravel::ConformerStructure& structure) const {
    return static_cast<int>(std::count_if(structure.Torsions().begin(), structure.Torsions().end(),
                                          [this](const Miravel::ConformerTorsion& torsion) { return Held(torsion); }));
}

// Moves the structure as a rigid body to the best fit on the held places, without changing its
// shape. Held atoms that have shifted against each other therefore do not land exactly;
// LargestDeviation tells how much remains. A missing atom throws before the structure is moved.
void FixedCore::MoveOnto(Miravel::ConformerStructure& structure) const {
    Velkor::CKabschAccumulator fit;
    fit.ResetCalculation();
    for (std::size_t k = 0; k < held.size(); ++k) {
        const Miravel::ConformerAtom* atom = structure.GetAtom(static_cast<int>(held[k]) + 1);
        if (atom == nullptr) {
            throw std::runtime_error("a held atom is not in the structure");
        }
        fit.SumAtomAlign(places[k], atom->Coord());
    }
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    fit.Calculate(rms, rotation, translation);
    structure.Transform(rotation, translation);
}

// Measures the structure where it stands, without superposing it, so a shift of the whole
// structure counts as deviation unless MoveOnto has been called first. It gives the worst single
// atom, not an average: distances of 0.1, 0.3 and 0.2 give 0.3.
double FixedCore::LargestDeviation(const Miravel::ConformerStructure& structure) const {
    double largest = 0.0;
    for (std::size_t k = 0; k < held.size(); ++k) {
        const Miravel::ConformerAtom* atom = structure.GetAtom(static_cast<int>(held[k]) + 1);
        largest = std::max(largest, std::sqrt(atom->Coord().Distance2(places[k])));
    }
    return largest;
}

}  // namespace VelkorHost
