// A single-producer, single-consumer ring of audio frames. The ALSA reader thread writes what
// it drains from the device, the delivery thread reads it into the queued buffers; neither ever
// waits for the other, so a slow block callback cannot stall the device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qh {

class CFrameRing {
public:
    // Storage is acquired here, once; capacity is in frames.
    CFrameRing(std::size_t capacityFrames, std::size_t bytesPerFrame);

    std::size_t Capacity() const { return m_capacity; }
    std::size_t BytesPerFrame() const { return m_bytesPerFrame; }

    // Producer side. Copies as many of the frames as fit and returns that count; the caller
    // counts the rest as lost.
    std::size_t Write(const void* src, std::size_t frames);

    // Consumer side. Copies up to frames frames out and returns the count copied.
    std::size_t Read(void* dst, std::size_t frames);
    // Frames ready for the consumer.
    std::size_t Available() const;
    // Consumer side: drops everything written so far.
    void Discard();

private:
    std::size_t m_capacity;
    std::size_t m_bytesPerFrame;
    std::vector<unsigned char> m_data;
    // Running frame counts; their difference is the fill. Each is written by one side only.
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_read{0};
};

}  // namespace qh
