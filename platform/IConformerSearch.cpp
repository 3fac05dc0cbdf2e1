/*
 * Connects a search to its host through a client object. When none is set, a silent one takes its
 * place, so GetClient never returns null and callers need no check.
 */
#include <velkor/IConformerSearch.h>

#include <velkor/IFindTorsions.h>

namespace Miravel {

IConformerClient::~IConformerClient() = default;

namespace {

// Stands in when the host attached no client: a search then runs to the end
// and its conformers go nowhere.
class SilentClient final : public IConformerClient {
public:
    double CalculateEnergy(const ConformerStructure&) override { return 0.0; }
    double OptimizeStructure(ConformerStructure&) override { return 0.0; }
    void AddConformer(const ConformerStructure&, const ConformerStructure**, const double*, int) override {}
    bool StopRequested() override { return false; }
    void UpdateProgress(int, int) override {}
    void ReportMessage(const std::string&) override {}
};

}  // namespace

IConformerSearch::IConformerSearch() = default;
// Copies share the client, as only its pointer is copied.
IConformerSearch::IConformerSearch(const IConformerSearch&) = default;
IConformerSearch& IConformerSearch::operator=(const IConformerSearch&) = default;
IConformerSearch::~IConformerSearch() = default;

// The client is not owned and must outlive its use by the search; null brings back the silent one.
void IConformerSearch::SetClient(IConformerClient* client_) { client = client_; }

IConformerClient* IConformerSearch::GetClient() const {
    // One instance can serve all searches because it holds no state.
    static SilentClient silent;
    return client != nullptr ? client : &silent;
}

IFindTorsions::IFindTorsions() = default;
IFindTorsions::IFindTorsions(const IFindTorsions&) = default;
IFindTorsions& IFindTorsions::operator=(const IFindTorsions&) = default;
IFindTorsions::~IFindTorsions() = default;

}  // namespace Miravel
