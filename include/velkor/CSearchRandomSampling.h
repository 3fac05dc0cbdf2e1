// Random sampling of the torsion angles of a structure: every conformer is
// one random step of every rotatable torsion, taken from the reference, from
// the conformer before it, or from the host's optimised version of it.
#pragma once

#include <string>

#include <velkor/CProperties.h>
#include <velkor/ConformerFragmentTree.h>
#include <velkor/ConformerStructure.h>
#include <velkor/IConformerSearch.h>
#include <velkor/VelkorExport.h>

namespace Velkor {

/// Random sampling of the torsion angles of a structure: every conformer is
/// one random step of every rotatable torsion, within plus or minus the
/// torsion angle window, taken from the reference, from the conformer before
/// it, or from the host's optimised version of it.
class VELKOR_API CSearchRandomSampling : public Miravel::IConformerSearch {
public:
    /// Property names, in the order they are published.
    static const std::string PropNumConformers;       ///< integer, default 100
    static const std::string PropTorsionAngleWindow;  ///< double, degrees, default 50
    static const std::string PropPerturb;             ///< enumeration, default 1
    static const std::string PropRandomSeed;          ///< integer, -1 seeds from the clock

    /// Values of "perturb from": where the next perturbation starts.
    enum PerturbFrom {
        PerturbReference = 1,             ///< "perturb reference"
        PerturbUnoptimizedConformer = 2,  ///< "perturb unoptimized conformer"
        PerturbOptimizedConformer = 3,    ///< "perturb optimized conformer"
    };

    /// Publishes the properties with their defaults.
    CSearchRandomSampling();
    /// A copy reports to the same client and publishes the same values; its
    /// structures and fragment tree are its own.
    ///@{
    CSearchRandomSampling(const CSearchRandomSampling& other);
    CSearchRandomSampling& operator=(const CSearchRandomSampling& other);
    ///@}
    ~CSearchRandomSampling() override;

    /// The four properties above.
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

protected:
    /// Publishes the properties with the present field values.
    void CreateProperties();
    /// Reads the properties back into the fields.
    void UpdateFromProperties();
    /// Throws as Search does for an unusable reference.
    void ValidateStructure();
    /// Prepares the working structure for the next perturbation according to
    /// "perturb from"; `optimized` is what the host handed back, or null.
    void ResetStartingStructure(const Miravel::ConformerStructure* optimized);

private:
    Properties::CProperties properties;
    Miravel::ConformerStructure referenceStructure;
    Miravel::ConformerStructure workingStructure;
    Miravel::ConformerFragmentTree fragmentTree;
    int numberOfConformers = 100;
    int perturbFrom = PerturbReference;
    double torsionAngleWindow = 50.0;
};

}  // namespace Velkor
