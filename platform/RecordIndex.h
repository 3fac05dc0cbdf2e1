// Positions of records (atoms, bonds, torsions) in their list, by id.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "VelkorExport.h"

namespace Miravel {

// A dense table while ids stay within a small multiple of the record count
// (the usual 1..n numbering), a hash map for the ids beyond it, so that a
// lookup never scans the records.
class VELKOR_API RecordIndex {
public:
    // Position of the record with that id, or -1. Inline: structures look
    // atoms up by id on every alignment.
    int Find(int id) const {
        if (id >= 0 && static_cast<std::size_t>(id) < dense.size()) {
            const int position = dense[static_cast<std::size_t>(id)];
            if (position >= 0) return position;
        }
        return sparse.empty() ? -1 : FindSparse(id);
    }
    // Records the position of an id not yet indexed; `recordCount` is the
    // number of records the list holds, which bounds the dense table.
    void Insert(int id, std::size_t position, std::size_t recordCount);
    // Insert for an id that may be indexed already: then false, and nothing
    // changes. Inline for ids within the dense table as Reserve made it,
    // while no id has gone beyond it: the path of records indexed in bulk.
    bool InsertNew(int id, std::size_t position, std::size_t recordCount) {
        if (id >= 0 && static_cast<std::size_t>(id) < dense.size() && sparse.empty() && IsDense(id, recordCount)) {
            int& slot = dense[static_cast<std::size_t>(id)];
            if (slot >= 0) return false;
            slot = static_cast<int>(position);
            return true;
        }
        if (Find(id) >= 0) return false;
        Insert(id, position, recordCount);
        return true;
    }
    // Room in the dense table for the ids 0..recordCount.
    void Reserve(std::size_t recordCount);
    void Clear();

private:
    // Ids up to a small multiple of the record count go into the dense table.
    static bool IsDense(int id, std::size_t recordCount) {
        return id >= 0 && static_cast<std::size_t>(id) < 4 * (recordCount + 1) + 64;
    }
    int FindSparse(int id) const;

    std::vector<int> dense;
    std::unordered_map<int, int> sparse;
};

}  // namespace Miravel
