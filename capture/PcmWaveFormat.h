// The wave format of plain interleaved PCM, worked out once: for our wave-in interface's
// WAVEFORMATEX and for the system's own on Windows, which has the same fields.
#pragma once

namespace qh {

// nSamplesPerSec frames a second of nChannels samples of nBitsPerSample bits each, with the
// frame size and the byte rate that follow from them.
template <class TWaveFormat>
TWaveFormat PcmWaveFormat(unsigned nSamplesPerSec, unsigned nBitsPerSample, unsigned nChannels) {
    using Word = decltype(TWaveFormat::nChannels);
    TWaveFormat f{};
    f.wFormatTag = 1;  // WAVE_FORMAT_PCM
    f.nChannels = static_cast<Word>(nChannels);
    f.nSamplesPerSec = nSamplesPerSec;
    f.nBlockAlign = static_cast<Word>(nChannels * nBitsPerSample / 8);
    f.nAvgBytesPerSec = nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = static_cast<Word>(nBitsPerSample);
    return f;
}

}  // namespace qh
