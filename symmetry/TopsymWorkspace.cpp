// The working storage of this thread's analyses. Defined apart from its
// users: where the compiler sees that a reference is this thread-local
// object, it may look the object up afresh at every use (a call in a shared
// library) instead of keeping the reference.
#include "TopsymRefinement.h"

namespace Velkor {
namespace topsym {

Workspace& ThreadWorkspace() {
    thread_local Workspace work;
    return work;
}

}  // namespace topsym
}  // namespace Velkor
