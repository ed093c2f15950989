#include "platform/BlockedCall.h"

namespace qh::platform {

// The program's writes on Windows go through the C library's streams, which give no way to
// cut a write short: the marked thread is left to finish by itself.
void CBlockedCall::MarkThisThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bMarked = true;
}

void CBlockedCall::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bMarked = false;
}

bool CBlockedCall::Interrupt() {
    return false;
}

}  // namespace qh::platform
