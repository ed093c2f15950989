// Hands the latest processed block from the capture thread to the display thread without ever
// making the capture thread wait: if the display is copying out, that block is simply skipped
// for the picture. The copy is sized once; nothing is allocated per block.
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

class CBlockSnapshot {
public:
    void Resize(int nFloats) { m_data.assign(static_cast<std::size_t>(nFloats), 0.0f); }

    // Capture thread.
    void Publish(const float* pf, int nFloats) {
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        const std::size_t n = std::min(static_cast<std::size_t>(nFloats), m_data.size());
        std::memcpy(m_data.data(), pf, n * sizeof(float));
    }

    // Display thread: copies the latest block into pf (nFloats at most).
    void Fetch(float* pf, int nFloats) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t n = std::min(static_cast<std::size_t>(nFloats), m_data.size());
        std::memcpy(pf, m_data.data(), n * sizeof(float));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_data;
};
