// A depth-first walk over the links of a fragment tree, away from a start.
#pragma once

#include <unordered_set>
#include <vector>

#include <velkor/FragmentLink.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

// Built on a link record: the walk starts in the record's `fragment` and
// never crosses back over the record's `torsion` (null: start fragment of a
// whole tree). Yields, in depth-first order, each link as the fragment it
// leaves stores it (so its `fragment` is the one reached), and null at the
// end. StopBranch keeps the walk out of the fragment just reached.
class VELKOR_API FragmentIterator {
public:
    explicit FragmentIterator(const FragmentLink& start);
    virtual ~FragmentIterator();

    FragmentLink* GetNext();
    void SetCheckTraversed(bool check);
    void StopBranch();

private:
    void Expand(ConformerFragment* fragment, const TorsionRef* cameBy);

    std::vector<FragmentLink*> pending;  // stack of links still to yield
    std::unordered_set<const ConformerFragment*> traversed;
    FragmentLink* current = nullptr;
    bool expandCurrent = false;
    bool checkTraversed = true;
};

}  // namespace Miravel
