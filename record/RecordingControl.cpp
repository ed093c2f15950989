// Start and stop of a recording at the level of the core, and the end of a recording when the
// capture device goes away. The listener shows the dialogs and texts.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/OutputFile.h"
#include "record/DiskSpace.h"
#include "record/PreRecord.h"
#include "record/RecordTexts.h"
#include "record/RecordingCore.h"
#include "record/TakeNames.h"
#include "record/TakeTexts.h"

namespace qh {

void CRecordingCore::PrepareCapture() {
    // A device still open (one that was lost stays open until closed) is closed first: the
    // format may only change while closed, and an Open over an open device would close it again
    // and so switch off the delivery set up here.
    if (m_pWaveIn->m_bOpen == 1) {
        m_pWaveIn->Stop();
        m_pWaveIn->Close();
    }
    m_bInputLost.store(0);
    // Nothing captured from the device before may start a recording from this one.
    if (m_bRecording.load() == 0) {
        JoinWriter();
        SizeQueue();
        m_queue.Clear();
        m_nQueueLost.store(0);
        m_nStreamFrames = 0;
    }
    m_pWaveIn->SetCallback(&CRecordingCore::ProcessBlock, this);
    m_pWaveIn->SetErrorCallback(&CRecordingCore::DeviceLost, this);
    m_pWaveIn->SetInputLostCallback(&CRecordingCore::InputLost, this);
    ChooseSecondInput();
    m_pWaveIn->SetFormat(m_nSampleRate, m_nBitsPerSample, m_pfBlock, m_nBlockFrames);
}

void CRecordingCore::SizeQueue() {
    const auto blocksFor = [this](int seconds) {
        const std::int64_t frames = std::int64_t{seconds} * m_nSampleRate;
        return static_cast<std::size_t>((frames + m_nBlockFrames - 1) / m_nBlockFrames);
    };
    m_nPreRecordSeconds = qh::prerecord::Normalise(m_nPreRecordSeconds);
    // A take on sound or by the clock begins with at least a second from before it, and may
    // begin anywhere in its block: one block more than those seconds.
    const std::size_t keep =
        m_takeSettings.Arms()
            ? blocksFor(std::max(m_nPreRecordSeconds, qh::takes::kLeastKeptSeconds)) + 1
            : blocksFor(m_nPreRecordSeconds);
    const std::size_t slots = keep + blocksFor(m_nQueueSeconds > 0 ? m_nQueueSeconds : 1);
    if (slots != m_nQueuedSlots) {
        m_queue.Allocate(slots, m_nBlockFrames, m_nChannels);
        m_nQueuedSlots = slots;
    }
    m_nKeepBlocks.store(keep);
    m_silence.assign(static_cast<std::size_t>(m_nBlockFrames) * static_cast<std::size_t>(m_nChannels),
                     0);
}

std::uint64_t CRecordingCore::LostFrames() const {
    return (m_pWaveIn ? m_pWaveIn->GetLostFrames() : 0) + m_nQueueLost.load();
}

double CRecordingCore::SecondsLeftOnDisk() const {
    if (m_bRecording.load() != 1)
        return -1.0;
    std::uint64_t available = 0;
    if (!qh::diskspace::AvailableBytes(m_szRecordingPath, &available))
        return -1.0;
    return m_pRecordingFormat->SecondsLeft(*this, available,
                                           static_cast<std::uint64_t>(m_nFramesWritten.load()),
                                           m_pLastWriter.get());
}

bool CRecordingCore::InputOpen() const {
    return m_pWaveIn && m_pWaveIn->m_bOpen == 1 && m_bInputLost.load() == 0;
}

CRecordingCore::StartResult CRecordingCore::StartRecording(const char* pszEditPath) {
    if (m_bRecording.load() == 1)
        return StartResult::Started;
    if (!qh::paths::Fits(pszEditPath, sizeof(m_szPath))) {
        Events().ShowMessage(qh::texts::kPathTooLong);
        return StartResult::PathTooLong;
    }
    if (!qh::paths::NamesAFile(pszEditPath)) {
        Events().ShowMessage(qh::texts::kNoFileName);
        return StartResult::NoFileName;
    }
    qh::paths::CopyIfFits(pszEditPath, m_szPath, sizeof(m_szPath));
    // A format that can no longer be offered (a bridge that lost its stream) is given up, and
    // the user hears of it before any other format is recorded.
    const SRecordingFormat& format = *m_pFormat.load();
    if (!format.CanOffer(*this)) {
        m_pFormat.store(&DefaultRecordingFormat());
        Events().ShowMessage(format.pszUnavailableText);
        return StartResult::FormatUnavailable;
    }
    if (!qh::paths::WithExtension(m_szPath, format.pszExtension, m_szPath, sizeof(m_szPath))) {
        Events().ShowMessage(qh::texts::kPathTooLong);
        return StartResult::PathTooLong;
    }
    // Takes nobody starts by hand (on sound, by the clock) are named as they start, never
    // over a file that exists. A name with the time in it has it from now for the first take
    // by hand.
    const qh::takes::STakeSettings takes = qh::takes::Normalised(m_takeSettings);
    const bool armed = takes.Arms();
    const bool handsFree = armed || takes.nSplitMinutes > 0 || takes.nStopAfterMinutes > 0;
    char named[kPathBytes];
    std::memcpy(named, m_szPath, sizeof(named));
    if (!armed && qh::takes::HasTimeFields(m_szPath)) {
        const std::int64_t now = m_pTakeClock->NowMs();
        if (!qh::takes::ExpandTimeFields(m_szPath, m_pTakeClock->LocalAt(now / 1000), named,
                                         sizeof(named))) {
            Events().ShowMessage(qh::texts::kPathTooLong);
            return StartResult::PathTooLong;
        }
    }
    if (!armed && qh::output::WouldOverwrite(named) && !Events().AskOverwrite(named))
        return StartResult::Declined;

    JoinWriter();  // a recording that ended by itself leaves its thread to be joined
    std::unique_lock<std::mutex> lock(m_recordMutex);
    m_pLastWriter.reset();
    try {
        m_pLastWriter = format.MakeWriter(*this);
    } catch (const std::bad_alloc&) {
    }
    IRecordingWriter* writer = m_pLastWriter.get();
    if (writer == nullptr || (!handsFree && !writer->Open(named))) {
        const int err = writer != nullptr ? writer->OpenError() : ENOMEM;
        lock.unlock();
        Events().ShowMessage(qh::texts::OpenFailed(err).c_str());
        return StartResult::OpenFailed;
    }
    // The writer thread makes the file durable once per batch it writes.
    writer->LeaveDurableToCaller();
    m_pWriter = writer;
    m_pRecordingFormat = &format;
    // Armed, the name is kept as typed: each take works out its own as it starts.
    std::memcpy(m_szRecordingPath, armed ? m_szPath : named, sizeof(m_szRecordingPath));
    m_strDrainError.clear();
    m_nFramesWritten.store(0);
    m_bTakes.store(handsFree ? 1 : 0);
    if (handsFree) {
        // The capture thread arms the plan at its next block and hands the queue to the writer
        // when a take starts.
        m_takeConfig = qh::takes::CTakePlan::ConfigFor(takes, m_nPreRecordSeconds, m_nSampleRate);
        m_takeConfig.nKeepFramesByHand =
            static_cast<std::int64_t>(m_nKeepBlocks.load()) * m_nBlockFrames;
        m_bFirstByHand = !armed;
        m_bArming.store(armed);
        m_szTakeBase[0] = '\0';
        m_szTakePath[0] = '\0';
        m_strTakeFiles.clear();
        m_nNextNumber = 1;
        m_nTake.store(0);
        m_bTakeOpen.store(false);
        m_bWriterHasTail.store(false);
        m_nCutTail.store(m_nCutHead.load());
        m_nPreRecorded.store(0);
        m_nFramesCaptured.store(0);
        m_nTakesSession.fetch_add(1, std::memory_order_release);
    } else {
        // The writer begins with the blocks kept before Record; the capture thread drops no
        // more of them from here on, so they and the live blocks after them are one unbroken
        // stream.
        m_nPreRecorded.store(static_cast<std::int64_t>(m_queue.TakeTail(m_nKeepBlocks.load())));
        m_nFramesCaptured.store(m_nPreRecorded.load());
    }
    // Losses from here on are this recording's, filled where they happen.
    m_nGapPending.store(0);
    m_nDeviceLostSeen.store(m_pWaveIn ? m_pWaveIn->GetLostFrames() : 0);
    m_nFills = 0;
    m_nFilledFrames.store(0);
    m_strFillText.clear();
    m_strFillStatus.clear();
    m_bAbandon.store(false);
    m_nAbandonedFrames = 0;
    // The file is in place before the capture thread can see the flag.
    m_nStopState.store(kStopNone);
    m_bRecording.store(1, std::memory_order_release);
    StartWriterThread();
    lock.unlock();
    if (armed)
        Events().OnTakesArmed();
    return StartResult::Started;
}

bool CRecordingCore::NoteMp3Lost(std::string& text) {
    if (m_pWriter == nullptr || !m_pWriter->FormatLost() || m_bMp3Lost.load() != 0)
        return false;
    m_bMp3Lost.store(1);
    m_pFormat.store(&DefaultRecordingFormat());
    if (!text.empty())
        text += ' ';
    text += m_pRecordingFormat->pszUnavailableText;
    return true;
}

bool CRecordingCore::FinishFile(std::string& reason) {
    reason.clear();
    if (!m_strDrainError.empty()) {
        // The writer failed while finishing the queue: its file is already finished.
        reason.swap(m_strDrainError);
        return false;
    }
    if (m_pWriter == nullptr || !m_pWriter->IsOpen())
        return true;
    if (m_pWriter->Close())
        return true;
    // The count is what the file holds.
    m_nFramesWritten.store(static_cast<std::int64_t>(m_pWriter->FramesWritten()));
    reason = m_pWriter->ErrorText();
    return false;
}

std::int64_t CRecordingCore::StopRecording() {
    std::int64_t frames = -1;
    StopRecordingWithin(-1, frames);
    return frames;
}

bool CRecordingCore::EndRecordingFlag() {
    // Only the one that ends it marks the length: a loss that comes while a recording is being
    // started must not mark the recording about to run.
    BYTE was = 1;
    if (!m_bRecording.compare_exchange_strong(was, 0))
        return false;
    m_nFramesCaptured.fetch_or(kNotRecording);
    return true;
}

CRecordingCore::StopResult CRecordingCore::StopRecordingWithin(int nWaitMs,
                                                               std::int64_t& nFrames) {
    nFrames = -1;
    // No lock: the writer holds m_recordMutex through each write, and a stalled disk would
    // hold the stop with it. Whoever ends the recording first (this stop, a failed write, a
    // device loss) clears the flag; the writer finishes the file after the stop's mark.
    const bool running = EndRecordingFlag();
    if (running) {
        // The device's losses told since its last block are silence at the end.
        const std::uint64_t lost = TakeDeviceLosses();
        m_nGapPending.fetch_add(lost);
        m_nFramesCaptured.fetch_add(static_cast<std::int64_t>(lost));
        m_nStopState.store(kStopWaiting);
        RequestWriterStop();
    }
    if (!running) {
        if (Finishing() && nWaitMs >= 0)
            return StopResult::Finishing;
        JoinWriter();  // a recording that ended by itself leaves its thread to be joined
        return StopResult::NotRecording;
    }
    // Every block queued before the stop reaches the file first.
    if (nWaitMs >= 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
        while (m_nStopState.load() != kStopDone && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int waiting = kStopWaiting;
        if (m_nStopState.compare_exchange_strong(waiting, kStopHandedOver))
            return StopResult::Finishing;
    }
    JoinWriter();
    nFrames = m_nStopFrames;
    if (!m_strStopText.empty())
        Events().ShowMessage(m_strStopText.c_str());
    return StopResult::Finished;
}

void CRecordingCore::BuildFillText() {
    m_strFillText.clear();
    m_strFillStatus.clear();
    if (m_nFills == 0)
        return;
    char places[kFillsTold][32];
    const char* named[kFillsTold];
    double lengths[kFillsTold];
    const int told = m_nFills < kFillsTold ? m_nFills : kFillsTold;
    for (int i = 0; i < told; ++i) {
        FormatDuration(m_fills[i].nAt, places[i], sizeof(places[i]));
        named[i] = places[i];
        lengths[i] = static_cast<double>(m_fills[i].nFrames) / m_nSampleRate;
    }
    const double seconds = static_cast<double>(m_nFilledFrames.load()) / m_nSampleRate;
    m_strFillText = qh::texts::SilenceFilled(seconds, named, lengths, told, m_nFills);
    m_strFillStatus = qh::texts::SilenceFilledStatus(seconds, named[0], m_nFills);
}

void CRecordingCore::FinishForStop() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        // What was lost after the last block that reached the queue is silence at the end.
        const std::uint64_t trailing = m_nGapPending.exchange(0);
        std::string ignored;
        if (trailing > 0 && !m_bAbandon.load() && m_pWriter != nullptr && m_pWriter->IsOpen())
            WriteSilence(trailing, ignored);
        else if (m_bAbandon.load())
            m_nAbandonedFrames += trailing;
        FinishFile(text);
        if (m_bAbandon.load()) {
            // A write cut short is no fault of the disk's to report: the file holds what it
            // took, and the message says what was left out.
            char duration[32];
            FormatDuration(m_nFramesWritten.load(), duration, sizeof(duration));
            text = qh::texts::FinishAbandoned(
                duration, m_szRecordingPath,
                static_cast<double>(m_nAbandonedFrames) / m_nSampleRate);
        }
        BuildFillText();
        if (!m_strFillText.empty())
            text += (text.empty() ? "" : " ") + m_strFillText;
        NoteMp3Lost(text);
        m_pWriter = nullptr;
        m_nStopFrames = m_nFramesWritten.exchange(0);
    }
    m_strStopText = text;
    if (m_nStopState.exchange(kStopDone) == kStopHandedOver)
        Events().OnStopFinished(m_nStopFrames, m_strStopText.c_str());
}

double CRecordingCore::SecondsNotDurable() const {
    if (m_bRecording.load() != 1)
        return 0.0;
    // This recording's writer: made on this (the UI) thread at Record and kept until the next.
    if (m_pLastWriter == nullptr)
        return 0.0;
    const std::int64_t written = m_nFramesWritten.load();
    const std::int64_t durable = static_cast<std::int64_t>(m_pLastWriter->DurableFrames());
    const double unsynced = written > durable ? static_cast<double>(written - durable) : 0.0;
    return SecondsQueued() + unsynced / m_nSampleRate;
}

double CRecordingCore::SecondsQueued() const {
    // Armed between takes, the queue holds only what the next take may begin with.
    if (m_bTakes.load() == 1 && !m_bWriterHasTail.load())
        return 0.0;
    const std::uint64_t head = m_queue.Head();
    const std::uint64_t tail = m_queue.Tail();
    const double blocks = head > tail ? static_cast<double>(head - tail) : 0.0;
    return blocks * m_nBlockFrames / m_nSampleRate;
}

void CRecordingCore::ChooseSecondInput() {
    m_szSecondOpenName[0] = '\0';
    m_bSecondMissing = false;
    int second = -1;
    if (m_szSecondDeviceName[0] != '\0') {
        second = m_pWaveIn->FindSecond(m_szSecondDeviceName);
        m_bSecondMissing = second < 0;
        if (second == m_nDeviceId)
            second = -1;  // the same input twice is that input once
        if (second >= 0)
            std::snprintf(m_szSecondOpenName, sizeof(m_szSecondOpenName), "%s",
                          m_pWaveIn->GetDeviceName(second));
    }
    m_inputs.SetSecondInput(second, m_twoInputs);
}

void CRecordingCore::InputLost(void* pUser, int which) {
    auto* s = static_cast<CRecordingCore*>(pUser);
    s->Events().OnInputLost(which,
                            which == 0 ? s->m_pWaveIn->OpenDeviceName() : s->m_szSecondOpenName);
}

void CRecordingCore::DeviceLost(void* pUser) {
    auto* s = static_cast<CRecordingCore*>(pUser);
    s->m_bInputLost.store(1);
    std::string message;
    bool ended = false;
    bool running;
    {
        std::lock_guard<std::mutex> lock(s->m_recordMutex);
        running = s->EndRecordingFlag();
        if (running)
            s->RequestWriterStop();
    }
    // What was captured before the loss is in the file.
    s->JoinWriter();
    {
        std::lock_guard<std::mutex> lock(s->m_recordMutex);
        if (running) {
            std::string reason;
            s->FinishFile(reason);
            s->NoteMp3Lost(reason);
            s->m_pWriter = nullptr;
            char duration[32];
            s->FormatDuration(s->m_nFramesWritten.load(), duration, sizeof(duration));
            // A hands-free recording names the files its takes wrote.
            const std::string files = s->m_bTakes.load() == 1 ? s->m_strTakeFiles : "";
            message = qh::texts::DeviceLostDuring(
                duration, s->m_bTakes.load() == 1 ? files.c_str() : s->m_szRecordingPath,
                reason, s->m_pWaveIn->OpenDeviceName());
            ended = true;
        }
    }
    if (ended)
        s->Events().OnRecordingStopped(message.c_str());
    s->Events().OnCaptureLost();
}

}  // namespace qh
