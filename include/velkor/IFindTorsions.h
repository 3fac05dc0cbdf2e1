// Base of torsion perception: rewrites the torsions of a structure.
#pragma once

#include <velkor/ConformerStructure.h>
#include <velkor/IPropertyProvider.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// Base of torsion perception.
class VELKOR_API IFindTorsions : public Properties::IPropertyProvider {
public:
    /// Replaces the torsions of the structure with the perceived ones.
    virtual void FindTorsions(ConformerStructure& structure) = 0;

protected:
    /// For implementations only.
    ///@{
    IFindTorsions();
    IFindTorsions(const IFindTorsions&);
    IFindTorsions& operator=(const IFindTorsions&);
    ~IFindTorsions() override;
    ///@}
};

}  // namespace Miravel
