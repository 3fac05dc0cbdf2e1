// A depth-first walk over the bond graph from a start atom.
#pragma once

#include <unordered_set>
#include <vector>

#include <velkor/FragmentLink.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

// Yields one AtomLink per step (the atom reached and the bond crossed),
// never the start link itself, and null at the end. The walk never goes
// back over the bond it arrived by. By default every atom is yielded once;
// SetCheckTraversed(false) offers an atom again whenever another path leads
// to it, so a caller walking a ring must StopBranch at atoms it has seen.
// StopBranch keeps the walk from continuing beyond the atom just yielded.
class VELKOR_API AtomIterator {
public:
    explicit AtomIterator(const AtomLink& start);
    virtual ~AtomIterator();

    AtomLink* GetNext();
    void SetCheckTraversed(bool check);
    void StopBranch();

private:
    void Expand(const AtomLink& from);

    std::vector<AtomLink> pending;  // stack of links still to yield
    std::unordered_set<const AtomRef*> traversed;
    AtomLink current;
    bool hasCurrent = false;
    bool expandCurrent = false;
    bool checkTraversed = true;
};

}  // namespace Miravel
