// Base of every conformer search: the property provider that holds the
// host's client.
#pragma once

#include <velkor/ConformerStructure.h>
#include <velkor/IConformerClient.h>
#include <velkor/IPropertyProvider.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// Base of every conformer search: a property provider that holds the host's
/// client. A search copies a reference structure, then each Search reads
/// its properties and hands every conformer it makes to the client.
class VELKOR_API IConformerSearch : public Properties::IPropertyProvider {
public:
    ~IConformerSearch() override;
    /// Copies the structure the search starts from; the host's object is not
    /// kept.
    virtual void SetReferenceStructure(const ConformerStructure& structure) = 0;
    /// One run: reads the properties, validates the reference and reports
    /// conformers to the client. Throws Properties::CException on a missing
    /// or unusable reference ("No structure has been provided.", ...).
    virtual void Search() = 0;

    /// The host attaches its client before Search; the search keeps the
    /// pointer, not the object. Null detaches.
    void SetClient(IConformerClient* client);
    /// The attached client. With none attached, a client that ignores every
    /// call, answers 0.0 energies and never asks to stop.
    IConformerClient* GetClient() const;

protected:
    /// For implementations only; a copy keeps the source's client.
    ///@{
    IConformerSearch();
    IConformerSearch(const IConformerSearch&);
    IConformerSearch& operator=(const IConformerSearch&);
    ///@}

private:
    IConformerClient* client = nullptr;
};

}  // namespace Miravel
