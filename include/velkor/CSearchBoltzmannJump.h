// Metropolis Monte Carlo over the torsion angles of a structure: a fixed
// number of random steps per jump, accepted by the Boltzmann criterion, one
// conformer reported per jump, and a torsion angle window that adapts to a
// target acceptance rate.
#pragma once

#include <string>

#include <velkor/CProperties.h>
#include <velkor/ConformerFragmentTree.h>
#include <velkor/ConformerStructure.h>
#include <velkor/IConformerSearch.h>
#include <velkor/VelkorExport.h>

namespace Velkor {

/// Metropolis Monte Carlo over the torsion angles of a structure: a fixed
/// number of random steps per jump, accepted by the Boltzmann criterion at
/// the given temperature, one conformer reported per jump, and a torsion
/// angle window that adapts to a target acceptance rate. Energies come from
/// the client (kcal/mol).
class VELKOR_API CSearchBoltzmannJump : public Miravel::IConformerSearch {
public:
    /// Property names, in the order they are published.
    static const std::string PropNumConformers;              ///< integer: jumps, default 100
    static const std::string PropAdjustTAW;                  ///< Boolean, default true
    static const std::string PropTorsionAngleWindow;         ///< double, degrees, default 10
    static const std::string PropTorsionAngleWindowPercent;  ///< double, percent, default 50
    static const std::string PropPerturbationsPerJump;       ///< integer, default 50
    static const std::string PropTemperature;                ///< double, kelvin, default 5000
    static const std::string PropRandomSeed;                 ///< integer, -1 seeds from the clock

    /// Boltzmann constant in kcal/(mol K), as the criterion uses it.
    static constexpr double kBoltzmann = 0.0019878;

    /// Publishes the properties with their defaults.
    CSearchBoltzmannJump();
    /// A copy reports to the same client and publishes the same values; its
    /// structures and fragment tree are its own.
    ///@{
    CSearchBoltzmannJump(const CSearchBoltzmannJump& other);
    CSearchBoltzmannJump& operator=(const CSearchBoltzmannJump& other);
    ///@}
    ~CSearchBoltzmannJump() override;

    /// The seven properties above.
    ///@{
    const Properties::IProperties* GetProperties() const override;
    Properties::IProperties* GetProperties() override;
    ///@}
    /// Copies the structure and builds the fragment tree of its rotatable
    /// torsions.
    void SetReferenceStructure(const Miravel::ConformerStructure& structure) override;
    /// One run. Throws Properties::CException "No structure has been
    /// provided.", "Structure contains no atoms.", "Structure contains no
    /// variable torsions.", "Structure contains only torsions in rings.
    /// This algorithm cannot generate conformations of rings." or "The torsion
    /// angle window is not a finite number."
    void Search() override;

    /// The window now, degrees: after a run, as the last rescaling left it.
    double CurrentTorsionAngleWindow() const;

protected:
    /// Publishes the properties with the present field values.
    void CreateProperties();
    /// Reads the properties back into the fields.
    void UpdateFromProperties();
    /// Throws as Search does for an unusable reference.
    void ValidateStructure();
    /// Scales the window by sqrt(accepted / (total * rate)), within 0.5 and
    /// 360 degrees; no change for a total of 1 or less.
    void RescaleTorsionAngleWindow(int accepted, int total);

private:
    Properties::CProperties properties;
    Miravel::ConformerStructure workingStructure;
    Miravel::ConformerFragmentTree fragmentTree;
    Miravel::ConformerStructure referenceStructure;
    int numberOfConformers = 100;
    int perturbationsPerJump = 50;
    double temperature = 5000.0;
    bool adjustTorsionAngleWindow = true;
    double torsionAngleWindow = 10.0;
    double acceptanceRate = 0.5;
};

}  // namespace Velkor
