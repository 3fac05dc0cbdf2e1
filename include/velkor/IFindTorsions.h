// Base of torsion perception: rewrites the torsions of a structure.
#pragma once

#include <velkor/ConformerStructure.h>
#include <velkor/IPropertyProvider.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

class VELKOR_API IFindTorsions : public Properties::IPropertyProvider {
public:
    virtual void FindTorsions(ConformerStructure& structure) = 0;

protected:
    IFindTorsions();
    IFindTorsions(const IFindTorsions&);
    IFindTorsions& operator=(const IFindTorsions&);
    ~IFindTorsions() override;
};

}  // namespace Miravel
