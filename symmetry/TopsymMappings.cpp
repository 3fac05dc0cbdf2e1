// The individualisation-and-refinement search that enumerates the symmetry
// mappings of one component.

#include "TopsymRefinement.h"

#include <algorithm>

namespace Velkor {
namespace topsym {

namespace {

class ComponentSearch {
public:
    ComponentSearch(Workspace& work_, std::size_t size_, const Graph& graph_, TOPSYM_NODE& set_)
        : work(work_), size(size_), graph(graph_), mappingSet(set_) {}

    SearchOutcome Run() {
        // A state per depth; each level individualises at least one record,
        // so the depth never exceeds the component size.
        if (work.states.size() < size + 1) work.states.resize(size + 1);
        SearchState& root = work.states[0];
        root.records.assign(work.component.begin(), work.component.begin() + static_cast<std::ptrdiff_t>(size));
        root.saved.resize(size);
        root.branch = 0;
        root.choices = 0;
        root.start = 0;
        root.parent = nullptr;
        return Search(0);
    }

private:
    // Distinguishes the next record of the first class with more than one
    // record; false when there is none left to try.
    bool NextBranch(SearchState& s) {
        std::vector<Record*>& r = s.records;
        if (s.choices == 0) {
            std::size_t i = 0;
            while (i + 1 < size && r[i]->symClass != r[i + 1]->symClass) ++i;
            if (i + 1 >= size) return false;
            std::size_t end = i;
            while (end < size && r[end]->symClass <= r[i]->symClass) ++end;
            s.start = static_cast<std::int32_t>(i);
            s.choices = static_cast<std::int32_t>(end - i);
        }
        if (s.branch >= s.choices) return false;
        const std::size_t start = static_cast<std::size_t>(s.start);
        const std::size_t b = static_cast<std::size_t>(s.branch);
        if (b == 0) {
            for (std::size_t k = start + 1; k < size; ++k) ++r[k]->symClass;
        } else {
            --r[start + b]->symClass;
            ++r[start + b - 1]->symClass;
        }
        ++s.branch;
        for (std::size_t k = 0; k < size; ++k) {
            s.saved[k] = r[k]->symClass;
            r[k]->atom->symClass = r[k]->symClass;
        }
        return true;
    }

    // Puts the record that the parent's last branch distinguished first in
    // its run, which leaves the child's records in class order, and marks
    // the records that share their class. Returns the number of classes:
    // the branch left them dense from 1. Only for a parent that was refined
    // itself: the root holds the component's classes, contiguous but in the
    // order the component was formed, and not numbered from 1.
    std::int32_t PrepareChild(SearchState& child, const SearchState& parent) {
        Record** r = child.records.data();
        const std::size_t start = static_cast<std::size_t>(parent.start);
        const std::size_t b = static_cast<std::size_t>(parent.branch - 1);
        if (b > 0) std::rotate(r + start, r + start + b, r + start + b + 1);
        for (std::size_t k = 0; k < size; ++k) {
            const std::int32_t cls = r[k]->symClass;
            r[k]->shared = (k > 0 && r[k - 1]->symClass == cls) || (k + 1 < size && r[k + 1]->symClass == cls);
        }
        return r[size - 1]->symClass;
    }

    void AppendMapping(const SearchState& s) {
        if (mappingSet.width == 0) mappingSet.count = static_cast<std::int32_t>(size);
        for (std::size_t k = 0; k < size; ++k) mappingSet.lists.push_back(s.records[k]->atom->id);
        ++mappingSet.width;
    }

    SearchOutcome Search(std::size_t depth) {
        SearchState& s = work.states[depth];
        while (NextBranch(s)) {
            SearchState& child = work.states[depth + 1];
            child.records = s.records;  // same size: no allocation once grown
            child.saved.resize(size);
            child.branch = 0;
            child.choices = 0;
            child.start = 0;
            child.parent = &s;
            const bool settled = depth == 0 ? RefineToStability(child.records.data(), size, graph, kRefinementLimit)
                                            : RefineNumbered(child.records.data(), size, graph, kRefinementLimit,
                                                             PrepareChild(child, s));
            if (!settled) {
                return SearchOutcome::Unsettled;
            }
            const SearchOutcome outcome = Search(depth + 1);
            if (outcome != SearchOutcome::Finished) return outcome;
        }
        if (s.choices == 0) AppendMapping(s);
        if (s.parent != nullptr) {
            const SearchState& p = *s.parent;
            for (std::size_t k = 0; k < size; ++k) p.records[k]->symClass = p.saved[k];
        }
        ++work.counter;
        if (work.cap > 0 && work.counter >= work.cap) return SearchOutcome::CapReached;
        return SearchOutcome::Finished;
    }

    Workspace& work;
    std::size_t size;
    const Graph& graph;
    TOPSYM_NODE& mappingSet;
};

}  // namespace

SearchOutcome SearchComponent(Workspace& work, std::size_t size, const Graph& graph, TOPSYM_NODE& mappingSet) {
    return ComponentSearch(work, size, graph, mappingSet).Run();
}

}  // namespace topsym
}  // namespace Velkor
