// Positions of records (atoms, bonds, torsions) in their list, by id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Miravel {

// A dense table while ids stay within a small multiple of the record count
// (the usual 1..n numbering), a hash map for the ids beyond it, so that a
// lookup never scans the records.
class RecordIndex {
public:
    // Find through the table's bounds taken once, for loops that look up
    // many ids while the index stays as it is: the stores between lookups
    // then do not make the compiler read the bounds again.
    class Lookup {
    public:
        explicit Lookup(const RecordIndex& index_)
            : index(&index_), slots(index_.dense.data()), size(index_.dense.size()), denseOnly(index_.sparse.empty()) {}
        int Find(int id) const {
            const int position = FindDense(id);
            return position >= 0 || denseOnly ? position : index->FindSparse(id);
        }
        // Whether every id is in the dense table; then FindDense is Find. A
        // loop without the call to the hash map keeps more in registers.
        bool DenseOnly() const { return denseOnly; }
        int FindDense(int id) const {
            return id >= 0 && static_cast<std::size_t>(id) < size ? slots[static_cast<std::size_t>(id)] : -1;
        }
        // body(find) with find(id) as Find(id), through FindDense when every
        // id is in the dense table.
        template <typename Body>
        decltype(auto) WithFind(const Body& body) const {
            const Lookup lookup = *this;
            if (denseOnly) return body([lookup](int id) { return lookup.FindDense(id); });
            return body([lookup](int id) { return lookup.Find(id); });
        }

    private:
        const RecordIndex* index;
        const int* slots;
        std::size_t size;
        bool denseOnly;
    };

    RecordIndex();
    // Copies skip the hash map while both are empty, as they usually are.
    RecordIndex(const RecordIndex&);
    RecordIndex& operator=(const RecordIndex&);
    RecordIndex(RecordIndex&&) noexcept;
    RecordIndex& operator=(RecordIndex&&) noexcept;
    ~RecordIndex();

    // Position of the record with that id, or -1. Inline: structures look
    // atoms up by id on every alignment.
    int Find(int id) const { return Lookup(*this).Find(id); }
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
    // Indexes the ids of a whole list (position k for records[k]) in an
    // index that holds none, as InsertNew would one after another; false at
    // the first id seen before, with the index incomplete. `largestId`
    // becomes the larger of itself and every id. Ids that all fit the dense
    // table, as usual, are indexed in one tight pass after sizing it once.
    template <typename Record>
    bool IndexAll(const Record* records, std::size_t count, int& largestId) {
        if (count == 0) return true;
        int smallest = records[0].Id();
        int largest = smallest;
        for (std::size_t k = 1; k < count; ++k) {
            smallest = std::min(smallest, records[k].Id());
            largest = std::max(largest, records[k].Id());
        }
        largestId = std::max(largestId, largest);
        if (smallest < 0 || !IsDense(largest, count) || !sparse.empty()) {
            Reserve(count);
            for (std::size_t k = 0; k < count; ++k) {
                if (!InsertNew(records[k].Id(), k, count)) return false;
            }
            return true;
        }
        dense.assign(static_cast<std::size_t>(largest) + 1, -1);
        int* const slots = dense.data();
        for (std::size_t k = 0; k < count; ++k) {
            int& slot = slots[records[k].Id()];
            if (slot >= 0) return false;
            slot = static_cast<int>(k);
        }
        return true;
    }
    // IndexAll for ids expected below `end` (ids that follow others', say):
    // the table is sized for them at once and the ids indexed in the same
    // pass that finds the largest. An id elsewhere starts IndexAll afresh.
    template <typename Record>
    bool IndexAllBelow(const Record* records, std::size_t count, std::size_t end, int& largestId) {
        if (count == 0) return true;
        const std::size_t size = std::min(end, DenseEnd(count));
        dense.assign(size, -1);
        int* const slots = dense.data();
        int largest = largestId;
        for (std::size_t k = 0; k < count; ++k) {
            const int id = records[k].Id();
            if (id < 0 || static_cast<std::size_t>(id) >= size) {
                dense.clear();
                return IndexAll(records, count, largestId);
            }
            int& slot = slots[id];
            if (slot >= 0) return false;
            slot = static_cast<int>(k);
            largest = std::max(largest, id);
        }
        largestId = largest;
        return true;
    }

private:
    // Ids up to a small multiple of the record count go into the dense table.
    static std::size_t DenseEnd(std::size_t recordCount) { return 4 * (recordCount + 1) + 64; }
    static bool IsDense(int id, std::size_t recordCount) {
        return id >= 0 && static_cast<std::size_t>(id) < DenseEnd(recordCount);
    }
    int FindSparse(int id) const;

    std::vector<int> dense;
    std::unordered_map<int, int> sparse;
};

}  // namespace Miravel
