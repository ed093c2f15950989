// The recorder's shared state: the recording core (capture, block processing, the file) and the
// display's analyser and meter, everything the capture thread, the display thread and the window
// share, without any toolkit. The main window holds it and listens to its events; tests use it
// directly. It sits
// above record/ and display/, which know nothing of each other: DisplayInputs() is what the
// display loop is given of it.
#pragma once

#include <string>

#include "display/DisplayLoop.h"
#include "display/PeakMeter.h"
#include "display/SpectrumAnalyzer.h"
#include "record/RecordingCore.h"

namespace qh {

class CRecorderState : public qh::CRecordingCore {
public:
    // pEvents: the core's listener (RecordingEvents.h), or null for none.
    explicit CRecorderState(CWaveInDriver& driver, qh::IRecordingEvents* pEvents = nullptr)
        : CRecordingCore(driver, pEvents) {}

    // Before InitState: the path a first start offers (the program's start-up hands in the
    // user's music folder; without it the path starts empty).
    void SetDefaultPath(std::string path) { m_strDefaultPath = std::move(path); }

    // The state's part of the window's initialisation, in its order: the recording core (the
    // capture object, the fixed format, the block, the defaults), then the analyser, the
    // block history sized for what the display shows, and the meter's level source. Returns
    // false when a block cannot be allocated.
    bool InitState();

    // What the display loop reads: the block history, the meter, the analyser, the count of
    // frames written and the recording flag. The state outlives any loop given these.
    qh::CDisplayInputs DisplayInputs();

    int m_nSpectrumHeight = 100;

    // Display: the analyser and the meter. Set up by InitState on the UI thread, then used only
    // by the display thread (the meter's clip latches excepted, which the UI clears).
    CSpectrumAnalyzer m_spectrum;
    CPeakMeter m_meter;

private:
    std::string m_strDefaultPath;
};

}  // namespace qh
