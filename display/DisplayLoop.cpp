#include "display/DisplayLoop.h"

#include <new>

#include "capture/FrameDuration.h"
#include "display/SpectrumScale.h"
#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"

namespace qh {

namespace {

// The loop whose thread this is, if any (m_thread itself is the starting thread's to read).
thread_local const CDisplayLoop* t_pRunningLoop = nullptr;

}  // namespace

CDisplayLoop::CDisplayLoop(const CDisplayInputs& inputs, CDisplayClock* pClock)
    : m_in(inputs), m_pClock(pClock != nullptr ? pClock : &m_steadyClock) {
    m_brBackground.CreateSolidBrush(RGB(0, 0, 0));
    m_pSpectrumPen.reset(new (std::nothrow) CPen(PS_SOLID, 1, RGB(255, 255, 255)));
}

CDisplayLoop::~CDisplayLoop() {
    Stop();
}

void CDisplayLoop::SetFrameReadyHook(CFrameHandoff::NotifyHook pfn, void* pUser) {
    m_handoff.SetNotifyHook(pfn, pUser);
}

int CDisplayLoop::Prepare() {
    if (IsRunning())
        return 0;
    m_bPrepared = false;
    if (m_in.pHistory == nullptr || m_in.pMeter == nullptr || m_in.pSpectrum == nullptr ||
        m_in.pnRecordingLength == nullptr)
        return 1;
    const int nFloats = m_in.nBlockFrames * 2;
    if (nFloats <= 0)
        return 1;
    try {
        m_block.assign(static_cast<std::size_t>(nFloats), 0.0f);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (!m_handoff.Create(kMeterRect.Width(), kMeterRect.Height(), m_in.pSpectrum->GetSize() / 2,
                          m_in.nSpectrumHeight)) {
        return 1;
    }
    m_fLevel[0] = 0.0f;
    m_fLevel[1] = 0.0f;
    m_bPrepared = true;
    return 0;
}

int CDisplayLoop::Start() {
    if (IsRunning())
        return 0;
    if (Prepare() != 0)
        return 1;
    m_bStop = false;
    m_pClock->Reset();
    try {
        m_thread = std::thread(DisplayThreadProc, this);
    } catch (const std::system_error&) {
        return 1;
    }
    return 0;
}

void CDisplayLoop::Stop() {
    if (t_pRunningLoop == this) {
        // From the notification hook: a thread cannot join itself. Ask it to end; whoever
        // destroys the loop joins it.
        m_bStop = true;
        m_pClock->Interrupt();
        return;
    }
    if (!m_thread.joinable())
        return;
    m_bStop = true;
    m_pClock->Interrupt();
    if (IFramePresenter* p = m_pPresenter.load())
        p->Interrupt();
    m_thread.join();
}

void CDisplayLoop::SetPresenter(IFramePresenter* pPresenter) {
    m_pPresenter = pPresenter;
}

void CDisplayLoop::SetHidden(bool bHidden) {
    // Only the way back to shown cuts a sleep short; hiding takes effect at the next pass.
    if (m_bHidden.exchange(bHidden) && !bHidden) {
        m_pClock->Wake();
        if (IFramePresenter* p = m_pPresenter.load())
            p->Interrupt();
    }
}

unsigned CDisplayLoop::DisplayThreadProc(void* pParam) {
    if (pParam == nullptr)
        return 1;
    static_cast<CDisplayLoop*>(pParam)->Run();
    return 0;
}

void CDisplayLoop::Run() {
    t_pRunningLoop = this;
    qh::platform::NameThisThread("qh-display");
    // The display only ever gets what the audio path leaves over.
    qh::platform::LowerThisThreadsPriority();
    m_nBlinkMs = 0;
    m_bBlinkOn = 1;
    m_bTellNext = true;
    m_bLastNoInput = false;
    while (!m_bStop) {
        if (m_bHidden) {
            // Nothing to do until shown: the history keeps every peak meanwhile, and the blink
            // waits.
            if (!m_pClock->Sleep(CDisplayClock::kUntilWoken))
                break;
            continue;
        }
        if (IFramePresenter* p = m_pPresenter.load(); p != nullptr && !p->Wanted()) {
            // Nobody would see a frame: none is composed, and the blink waits, until the
            // presenter says one would be seen (or a second passes, to look at the flags).
            p->Wait(1000);
            continue;
        }
        RefreshDisplay();
        if (!m_pClock->Sleep(kPeriodMs))
            break;
        if (m_bHidden)
            continue;
        // Nominal time: the count advances by the period whatever the drawing took, so the
        // indicator flips on every 21st pass, and a count set to 1050 flips on the next. The
        // frame of the next pass carries the new phase.
        if (m_nBlinkMs.fetch_add(kPeriodMs) + kPeriodMs > kBlinkMs) {
            m_bBlinkOn = m_bBlinkOn == 1 ? 0 : 1;
            m_nBlinkMs = 0;
            m_bTellNext = true;
        }
    }
}

void CDisplayLoop::RefreshDisplay() {
    if (!m_bPrepared)
        return;
    CDisplayFrame& frame = m_handoff.Back();

    // One copy per frame at most: the newest block due, while the capture thread never waits.
    // With none due the frame shows the same block and levels again, as a meter reading peaks
    // that no new block has restarted would, unless none has come for two block times.
    float peak[CBlockHistory::kPeakChannels];
    bool bNoInput = false;
    if (m_in.pHistory->Take(m_block.data(), static_cast<int>(m_block.size()), peak) > 0) {
        m_fLevel[0] = peak[0];
        m_fLevel[1] = peak[1];
    } else {
        const std::int64_t blockNs =
            static_cast<std::int64_t>(m_in.nBlockFrames) * 1000000000 / m_in.nSampleRate;
        bNoInput = m_in.pHistory->Now() - m_in.pHistory->NewestDueNs() > 2 * blockNs;
    }
    if (bNoInput) {
        m_fLevel[0] = 0.0f;
        m_fLevel[1] = 0.0f;
    }
    frame.bNoInput = bNoInput;
    frame.bBlinkOn = IsBlinkOn();

    // The frame's rasters cover the meter's and the spectrum's places in the window, so both
    // are drawn in window coordinates.
    CDrawContext meterDc(&frame.meter, kMeterRect.left, kMeterRect.top);
    m_in.pMeter->Draw(&meterDc, kMeterRect, m_fLevel, 2);

    CDrawContext mem;
    const int w = m_in.pSpectrum->GetSize() / 2;
    const int H = m_in.nSpectrumHeight;
    if (!m_pSpectrumBitmap) {
        std::unique_ptr<CRaster> pBitmap(new (std::nothrow) CRaster);
        if (pBitmap && pBitmap->Create(w, H))
            m_pSpectrumBitmap = std::move(pBitmap);
    }
    if (m_pSpectrumBitmap) {
        mem.SelectBitmap(m_pSpectrumBitmap.get());
        mem.FillRect(CRect(0, 0, w, H), &m_brBackground);
        if (!bNoInput)
            DrawSpectrum(&mem);
        CDrawContext spectrumDc(&frame.spectrum, kSpectrumLeft, kSpectrumTop);
        spectrumDc.BitBlt(kSpectrumLeft, kSpectrumTop, w, H, &mem, 0, 0);
    }

    UpdateDurationText();
    m_nFramesComposed.fetch_add(1);
    IFramePresenter* p = m_pPresenter.load();
    const bool presented = p != nullptr && p->Present(frame);
    const bool now = !presented || bNoInput != m_bLastNoInput;
    const bool soon = !now && m_bTellNext;
    m_bTellNext = false;
    m_bLastNoInput = bNoInput;
    if (soon)
        m_handoff.PublishSoon();
    else
        m_handoff.Publish(now);
}

void CDisplayLoop::DrawSpectrum(CDrawContext* pDC) {
    pDC->SelectPen(m_pSpectrumPen.get());
    // Both lanes show the same block: the copy RefreshDisplay took.
    const int nFrames = std::min(m_in.nBlockFrames, static_cast<int>(m_block.size() / 2));
    CSpectrumAnalyzer& spectrum = *m_in.pSpectrum;
    const int H = m_in.nSpectrumHeight;
    for (int ch = 0; ch < 2; ++ch) {
        spectrum.Analyze(m_block.data(), nFrames, ch, 2);
        const int s = (ch * H) / 2;
        const int nBins = spectrum.GetSize() / 2;
        for (int j = 0; j < nBins; ++j) {
            const int y = SpectrumLaneRow(spectrum.m_pdMagnitude[j], H) + s;
            if (j == 0)
                pDC->MoveTo(0, y);
            pDC->LineTo(j, y);
        }
    }
}

void CDisplayLoop::UpdateDurationText() {
    CDisplayFrame& frame = m_handoff.Back();
    frame.bDuration = false;
    const std::int64_t nFrames = m_in.pnRecordingLength->load();
    if (nFrames < 0)
        return;
    FormatFrameDuration(nFrames, m_in.nSampleRate, frame.szDuration, sizeof(frame.szDuration));
    frame.bDuration = true;
}

}  // namespace qh
