#include "PendingFiles.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace VelkorHost {

namespace {

// Fixed storage: a signal handler may neither allocate nor lock. The mutex
// orders the threads that note and forget files; the handler only reads a
// slot whose flag is set, and a path is written before its flag.
constexpr int slotCount = 16;
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
Slot slots[slotCount];
std::mutex slotsMutex;
static_assert(std::atomic<bool>::is_always_lock_free, "the slot flags must be lock-free");

}  // namespace

int RememberPendingFile(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    const std::lock_guard<std::mutex> lock(slotsMutex);
    for (int k = 0; k < slotCount; ++k) {
        if (!slots[k].used.load(std::memory_order_relaxed)) {
            std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
            slots[k].used.store(true, std::memory_order_release);
            return k;
        }
    }
    return -1;
}

void ForgetPendingFile(int slot) {
    if (slot < 0 || slot >= slotCount) {
        return;
    }
    const std::lock_guard<std::mutex> lock(slotsMutex);
    slots[slot].used.store(false, std::memory_order_release);
}

void RemovePendingFiles() {
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) {
            unlink(slot.path);
        }
    }
}

}  // namespace VelkorHost
