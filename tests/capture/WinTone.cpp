/*
 * Computes the whole tone up front and hands it to waveOut in a single write, so it plays on by
 * itself until it ends or the destructor cuts it short.
 */
#include "tests/capture/WinTone.h"

#include <windows.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "capture/PcmWaveFormat.h"

namespace qh::test {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kRate = 44100;
}  // namespace

struct TonePlayer::Impl {
    std::vector<std::int16_t> pcm;
    HWAVEOUT hwo = nullptr;
    WAVEHDR hdr{};
    bool ok = false;
};

TonePlayer::TonePlayer(double seconds) : m(std::make_unique<Impl>()) {
    // Whole frames times two channels: 8.0 s gives 352800 frames, 705600 samples.
    m->pcm.resize(static_cast<std::size_t>(seconds * kRate) * 2);
    for (std::size_t i = 0; i < m->pcm.size() / 2; ++i) {
        const auto v = static_cast<std::int16_t>(16384 * std::sin(2 * kPi * 1000.0 * i / kRate));
        m->pcm[2 * i] = m->pcm[2 * i + 1] = v;
    }
    WAVEFORMATEX wfx = qh::PcmWaveFormat<WAVEFORMATEX>(kRate, 16, 2);
    m->ok = waveOutOpen(&m->hwo, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
    if (!m->ok) {
        // Null tells the destructor there is nothing to close; a failure further down keeps the
        // handle, so the device still gets closed.
        m->hwo = nullptr;
        return;
    }
    m->hdr.lpData = reinterpret_cast<char*>(m->pcm.data());
    m->hdr.dwBufferLength = static_cast<DWORD>(m->pcm.size() * 2);
    m->ok = waveOutPrepareHeader(m->hwo, &m->hdr, sizeof(m->hdr)) == MMSYSERR_NOERROR &&
            waveOutWrite(m->hwo, &m->hdr, sizeof(m->hdr)) == MMSYSERR_NOERROR;
}

TonePlayer::~TonePlayer() {
    if (m->hwo == nullptr)
        return;
    // Reset comes first because waveOut refuses to unprepare or close while the block is queued;
    // the samples are freed only after this body.
    waveOutReset(m->hwo);
    waveOutUnprepareHeader(m->hwo, &m->hdr, sizeof(m->hdr));
    waveOutClose(m->hwo);
}

bool TonePlayer::Ok() const {
    return m->ok;
}

}  // namespace qh::test
