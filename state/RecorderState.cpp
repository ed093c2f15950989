#include "state/RecorderState.h"

#include <algorithm>

using qh::CRecorderState;

using qh::CDisplayInputs;

bool CRecorderState::InitState() {
    if (!InitCore(m_strDefaultPath.c_str()))
        return false;
    m_nSpectrumHeight = 100;

    m_spectrum.Resize(512, 4);  // Hann; an empty analyser just draws no spectrum
    // The display looks at a block's first frames only (the transform's length; the meter gets
    // each block's peaks beside it), so the history copies only those: a quarter of a block,
    // twice for every block, on the capture and on the display thread.
    const int nShownFrames = std::min(m_nBlockFrames, std::max(m_spectrum.GetSize(), 1));
    if (!m_blockHistory.Resize(nShownFrames, m_nChannels, m_nSampleRate)) {
        FreeBlocks();
        return false;
    }
    // Without a display loop the meter shows the running peaks; a loop hands it the peaks of
    // the blocks it shows with every frame instead.
    m_meter.m_pfLevel = m_fPeak;
    m_meter.m_pbPeaksRead = &m_bPeaksRead;
    return true;
}

CDisplayInputs CRecorderState::DisplayInputs() {
    CDisplayInputs in;
    in.pHistory = &m_blockHistory;
    in.pMeter = &m_meter;
    in.pSpectrum = &m_spectrum;
    in.pnFramesWritten = &m_nFramesCaptured;  // the clock goes on while the disk is behind
    in.pbRecording = &m_bRecording;
    in.nBlockFrames = m_nBlockFrames;
    in.nSampleRate = m_nSampleRate;
    in.nSpectrumHeight = m_nSpectrumHeight;
    return in;
}
