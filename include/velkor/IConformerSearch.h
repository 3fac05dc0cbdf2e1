// Base of every conformer search: the property provider that holds the
// host's client.
#pragma once

#include <velkor/ConformerStructure.h>
#include <velkor/IConformerClient.h>
#include <velkor/IPropertyProvider.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

class VELKOR_API IConformerSearch : public Properties::IPropertyProvider {
public:
    ~IConformerSearch() override;
    virtual void SetReferenceStructure(const ConformerStructure& structure) = 0;
    virtual void Search() = 0;

    // The host attaches its client before Search; the search keeps the
    // pointer, not the object. Null detaches.
    void SetClient(IConformerClient* client);
    // The attached client. With none attached, a client that ignores every
    // call, answers 0.0 energies and never asks to stop.
    IConformerClient* GetClient() const;

protected:
    IConformerSearch();
    IConformerSearch(const IConformerSearch&);
    IConformerSearch& operator=(const IConformerSearch&);

private:
    IConformerClient* client = nullptr;
};

}  // namespace Miravel
