/*
 * Insert picks the table or the map by the record count it is given, and an id filed in the map
 * stays there as the list grows, so lookups try the table first and then the map.
 */
#include "RecordIndex.h"

#include <algorithm>

namespace Miravel {

RecordIndex::RecordIndex() = default;
RecordIndex::RecordIndex(const RecordIndex& other) : dense(other.dense), sparse(other.sparse) {}

RecordIndex& RecordIndex::operator=(const RecordIndex& other) {
    if (this != &other) {
        dense = other.dense;
        // Assigning even an empty map walks its buckets.
        if (!sparse.empty() || !other.sparse.empty()) sparse = other.sparse;
    }
    return *this;
}

RecordIndex::RecordIndex(RecordIndex&&) noexcept = default;
RecordIndex& RecordIndex::operator=(RecordIndex&&) noexcept = default;
RecordIndex::~RecordIndex() = default;

int RecordIndex::FindSparse(int id) const {
    const auto found = sparse.find(id);
    return found == sparse.end() ? -1 : found->second;
}

void RecordIndex::Insert(int id, std::size_t position, std::size_t recordCount) {
    // With 10 records the limit is 4 * 11 + 64 = 108: ids 0 to 107 go into the table, 108 or -3
    // into the map.
    if (IsDense(id, recordCount)) {
        // Id 8 in a table of 8 gives max(9, 16) = 16 slots; the new ones hold -1, read as absent.
        if (dense.size() <= static_cast<std::size_t>(id)) {
            // Doubling: ids that arrive in order cost one growth per doubling.
            dense.resize(std::max(static_cast<std::size_t>(id) + 1, 2 * dense.size()), -1);
        }
        dense[static_cast<std::size_t>(id)] = static_cast<int>(position);
    } else {
        sparse[id] = static_cast<int>(position);
    }
}

void RecordIndex::Reserve(std::size_t recordCount) {
    // Only grows, so stored positions survive.
    if (dense.size() <= recordCount) dense.resize(recordCount + 1, -1);
}

void RecordIndex::Clear() {
    dense.clear();
    if (!sparse.empty()) sparse.clear();
}

}  // namespace Miravel
