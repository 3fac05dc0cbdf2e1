#include <velkor/CFindTorsions.h>

#include <utility>

#include <velkor/ConformerTorsion.h>

namespace Velkor {

using Miravel::AtomRef;
using Miravel::BondRef;
using Properties::CProperty;
using Properties::PropertyType;

std::string CFindTorsions::PropIncludeBondsInRings = "include bonds in rings";
std::string CFindTorsions::PropIncludeDoubleBonds = "include double bonds";
std::string CFindTorsions::PropIncludeTerminalHydrogens = "include terminal hydrogens";

namespace {

// Detaches the analysis when FindTorsions returns or throws, so that no
// pointer to the caller's structure outlives the call (a later copy of the
// finder would otherwise re-read a structure that may be gone).
class DetachOnExit {
public:
    explicit DetachOnExit(Miravel::ConformerAccess& access_) : access(access_) {}
    DetachOnExit(const DetachOnExit&) = delete;
    DetachOnExit& operator=(const DetachOnExit&) = delete;
    ~DetachOnExit() { access.Initialize(nullptr); }

private:
    Miravel::ConformerAccess& access;
};

}  // namespace

CFindTorsions::CFindTorsions() { CreateProperties(); }

CFindTorsions::CFindTorsions(const CFindTorsions&) = default;
CFindTorsions& CFindTorsions::operator=(const CFindTorsions&) = default;
CFindTorsions::~CFindTorsions() = default;

const Properties::IProperties* CFindTorsions::GetProperties() const { return &properties; }
Properties::IProperties* CFindTorsions::GetProperties() { return &properties; }

void CFindTorsions::CreateProperties() {
    const std::pair<const std::string*, bool> published[] = {
        {&PropIncludeBondsInRings, includeBondsInRings},
        {&PropIncludeDoubleBonds, includeDoubleBonds},
        {&PropIncludeTerminalHydrogens, includeTerminalHydrogens},
    };
    for (const auto& p : published) {
        CProperty property(*p.first, PropertyType::Boolean);
        property.Boolean(p.second);
        properties.AddProperty(property);
    }
}

void CFindTorsions::UpdateFromProperties() {
    includeBondsInRings = properties.GetProperty(PropIncludeBondsInRings).Boolean();
    includeDoubleBonds = properties.GetProperty(PropIncludeDoubleBonds).Boolean();
    includeTerminalHydrogens = properties.GetProperty(PropIncludeTerminalHydrogens).Boolean();
}

void CFindTorsions::FindTorsions(Miravel::ConformerStructure& structure) {
    UpdateFromProperties();
    structure.DeleteTorsions();

    DetachOnExit detach(access);
    access.Initialize(&structure);
    access.Analyze();

    // New torsions go into the structure only; the bond records walked here
    // stay valid because bonds and atoms are not touched.
    for (const BondRef& b : access.Bonds()) {
        if (b.inRing && !includeBondsInRings) continue;
        const int order = b.bond->BondOrder();
        const bool multiple = order == 2 || order == 3 || b.bond->IsAromatic();
        if (multiple && !includeDoubleBonds) continue;

        const AtomRef* first = GetCandidateEndAtom(&b, b.atom1);
        const AtomRef* last = GetCandidateEndAtom(&b, b.atom2);
        if (first == nullptr || last == nullptr) continue;

        Miravel::ConformerTorsion torsion;
        torsion.Id(structure.GetNextId());
        torsion.Atom1(first->atom->Id());
        torsion.Atom2(b.atom1->atom->Id());
        torsion.Atom3(b.atom2->atom->Id());
        torsion.Atom4(last->atom->Id());
        structure.AddTorsion(torsion);
    }
}

const AtomRef* CFindTorsions::GetCandidateEndAtom(const BondRef* bond, const AtomRef* atom) const {
    const AtomRef* light = nullptr;
    for (const BondRef* b : atom->bonds) {
        if (b == bond) continue;
        const AtomRef* neighbour = b->atom1 == atom ? b->atom2 : b->atom1;
        // The first heavy neighbour wins at once; of the light ones the last
        // one met is kept.
        if (neighbour->atom->AtomicNumber() > 1) return neighbour;
        light = neighbour;
    }
    return includeTerminalHydrogens ? light : nullptr;
}

}  // namespace Velkor
