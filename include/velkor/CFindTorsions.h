// Perception of rotatable torsions: writes one torsion per rotatable bond
// into a structure, replacing the torsions it had.
#pragma once

#include <string>

#include <velkor/CProperties.h>
#include <velkor/ConformerAccess.h>
#include <velkor/IFindTorsions.h>
#include <velkor/VelkorExport.h>

namespace Velkor {

/// Perception of rotatable torsions: writes one torsion per rotatable bond
/// into a structure, replacing the torsions it had.
class VELKOR_API CFindTorsions : public Miravel::IFindTorsions {
public:
    /// Names of the three Boolean properties, all false by default.
    ///@{
    static std::string PropIncludeBondsInRings;       ///< "include bonds in rings"
    static std::string PropIncludeDoubleBonds;        ///< "include double bonds"
    static std::string PropIncludeTerminalHydrogens;  ///< "include terminal hydrogens"
    ///@}

    /// Publishes the three properties with their defaults.
    CFindTorsions();
    /// Copies the property values.
    ///@{
    CFindTorsions(const CFindTorsions&);
    CFindTorsions& operator=(const CFindTorsions&);
    ///@}
    ~CFindTorsions() override;

    /// The three Boolean properties.
    ///@{
    const Properties::IProperties* GetProperties() const override;
    Properties::IProperties* GetProperties() override;
    ///@}
    /// Reads the properties, then replaces the structure's torsions with one
    /// per rotatable bond; the properties say whether ring bonds, double
    /// bonds and bonds to terminal hydrogens count.
    void FindTorsions(Miravel::ConformerStructure& structure) override;

protected:
    /// Publishes the properties with the present field values.
    void CreateProperties();
    /// Reads the properties back into the fields.
    void UpdateFromProperties();
    /// The outer atom of a torsion about `bond` on the side of `atom`, or null.
    const Miravel::AtomRef* GetCandidateEndAtom(const Miravel::BondRef* bond, const Miravel::AtomRef* atom) const;

private:
    Properties::CProperties properties;
    Miravel::ConformerAccess access;
    bool includeBondsInRings = false;
    bool includeDoubleBonds = false;
    bool includeTerminalHydrogens = false;
};

}  // namespace Velkor
