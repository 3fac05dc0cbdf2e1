// Perception of rotatable torsions: writes one torsion per rotatable bond
// into a structure, replacing the torsions it had.
#pragma once

#include <string>

#include <velkor/CProperties.h>
#include <velkor/ConformerAccess.h>
#include <velkor/IFindTorsions.h>
#include <velkor/VelkorExport.h>

namespace Velkor {

class VELKOR_API CFindTorsions : public Miravel::IFindTorsions {
public:
    // Names of the three Boolean properties.
    static std::string PropIncludeBondsInRings;
    static std::string PropIncludeDoubleBonds;
    static std::string PropIncludeTerminalHydrogens;

    CFindTorsions();
    CFindTorsions(const CFindTorsions&);
    CFindTorsions& operator=(const CFindTorsions&);
    ~CFindTorsions() override;

    const Properties::IProperties* GetProperties() const override;
    Properties::IProperties* GetProperties() override;
    void FindTorsions(Miravel::ConformerStructure& structure) override;

protected:
    void CreateProperties();
    void UpdateFromProperties();
    // The outer atom of a torsion about `bond` on the side of `atom`, or null.
    const Miravel::AtomRef* GetCandidateEndAtom(const Miravel::BondRef* bond, const Miravel::AtomRef* atom) const;

private:
    Properties::CProperties properties;
    Miravel::ConformerAccess access;
    bool includeBondsInRings = false;
    bool includeDoubleBonds = false;
    bool includeTerminalHydrogens = false;
};

}  // namespace Velkor
