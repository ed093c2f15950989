// A hands-free recording: the capture thread finds where each take begins and ends (TakePlan)
// and queues the cuts with the blocks; the writer cuts the queued blocks there, opening and
// closing a file per take and per "New file every".
//
// Hand-off with the other threads:
// - The cuts go from the capture thread to the writer through m_cutRing (one producer, one
//   consumer): a block's cuts are in the ring before the block is published, so the writer
//   never reaches a place before the cut that falls there.
// - Between takes the queue's consumer side stays with the capture thread, which keeps only
//   the seconds a take may begin with, and the writer sleeps: an armed recorder costs what
//   the meter costs. A take's start hands the queue to the writer (TakesHandOff) with every
//   kept block; the writer skips to the take's first frame. At a take's end the writer gives
//   the queue back unless the next take has started meanwhile. m_takeHandOff orders the two.
// - Files are opened, named and closed on the writer thread only, under m_recordMutex, as
//   every write is: a take's name may wait for a disk, capture never does.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/ThreadName.h"
#include "record/RecordTexts.h"
#include "record/RecordingCore.h"
#include "record/TakeNames.h"
#include "record/TakeTexts.h"

namespace qh {

using qh::takes::CTakePlan;
using qh::takes::ECause;
using qh::takes::ECutKind;
using qh::takes::STakeCut;

namespace {
// Armed, it sleeps until woken by a take's start or the stop; this is only a safety net.
constexpr int kArmedWaitMs = 3600 * 1000;
constexpr std::uint64_t kNoStop = std::numeric_limits<std::uint64_t>::max();

bool NameTaken(const char* pszPath) {
    return qh::platform::PathExists(pszPath);
}
}  // namespace

void CRecordingCore::NoteTakeEvent(ETakeEvent kind, bool bFinal, ECause cause,
                                   std::int64_t nLateByMs) {
    if (m_nTakeEvents >= kTakeEventsPerBlock)
        return;
    STakeEvent& e = m_takeEvents[m_nTakeEvents++];
    e.kind = kind;
    e.nTake = m_nTake.load();
    e.cause = cause;
    e.nLateByMs = nLateByMs;
    e.nFrames = m_nFramesWritten.load();
    e.bFinal = bFinal;
    std::memcpy(e.szPath, m_szTakePath, sizeof(e.szPath));
}

void CRecordingCore::TellTakeEvents() {
    const int n = m_nTakeEvents;
    m_nTakeEvents = 0;
    for (int i = 0; i < n; ++i) {
        const STakeEvent& e = m_takeEvents[i];
        switch (e.kind) {
        case ETakeEvent::Started:
            Events().OnTakeStarted(e.nTake, e.szPath, e.cause, e.nLateByMs);
            break;
        case ETakeEvent::NewFile:
            Events().OnTakeNewFile(e.nTake, e.szPath);
            break;
        case ETakeEvent::Ended:
            Events().OnTakeEnded(e.nTake, e.szPath, e.nFrames, e.bFinal);
            break;
        }
    }
}

std::string CRecordingCore::TakeFiles() const {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_recordMutex));
    return m_strTakeFiles;
}

void CRecordingCore::TakesFeed(const std::int16_t* psPcm, int nFrames, std::int64_t nFirst,
                               float fPeak) {
    STakeCut cuts[CTakePlan::kMaxCutsPerBlock + 1];
    int count = 0;
    const std::uint32_t session = m_nTakesSession.load(std::memory_order_acquire);
    if (session != m_nTakesSessionSeen) {
        m_nTakesSessionSeen = session;
        // The capture thread holds the queue between takes: its oldest block is the earliest
        // sound a take may begin with.
        const std::uint64_t tail = m_queue.Tail();
        const std::int64_t held = m_queue.Head() > tail ? m_queue.FirstFrame(tail) : nFirst;
        count = m_plan.Arm(m_takeConfig, nFirst, held, *m_pTakeClock, cuts);
    }
    // A sample becomes 16 bits truncated toward zero: below the level in float, below it in
    // the file. (Only one of full scale or more saturates, and its peak shows.)
    const bool maybeLoud = fPeak * 32767.0f > static_cast<float>(m_takeConfig.nThreshold);
    count += m_plan.Feed(psPcm, nFrames, nFirst, *m_pTakeClock, cuts + count, maybeLoud);
    const std::int64_t end = nFirst + nFrames;
    const std::int64_t now = m_pTakeClock->NowMs();
    for (int i = 0; i < count; ++i) {
        const std::uint64_t head = m_nCutHead.load(std::memory_order_relaxed);
        // The ring holds more cuts than the queue's blocks can: it is never full.
        if (head - m_nCutTail.load(std::memory_order_acquire) >= kCutRing)
            break;
        SQueuedCut& q = m_cutRing[head % kCutRing];
        q.cut = cuts[i];
        q.nWallMs = now - (end - cuts[i].nFrame) * 1000 / m_nSampleRate;
        q.nLateByMs = cuts[i].cause == ECause::ClockLate ? m_plan.ClockStart().LateByMs() : 0;
        m_nCutHead.store(head + 1, std::memory_order_release);
        if (cuts[i].kind == ECutKind::Start)
            m_bStartedInBlock = true;
    }
    // The duration shows the running take's file.
    if (m_plan.State() == CTakePlan::EState::InTake)
        m_nFramesCaptured.store(end - m_plan.FileStart(), std::memory_order_relaxed);
    else if (count > 0)
        m_nFramesCaptured.store(0, std::memory_order_relaxed);
}

void CRecordingCore::TakesHandOff() {
    if (!m_bStartedInBlock)
        return;
    m_bStartedInBlock = false;
    {
        std::lock_guard<std::mutex> lock(m_takeHandOff);
        if (!m_bWriterHasTail.load()) {
            // Every kept block and this one: the writer skips to the take's first frame.
            m_queue.TakeTail(m_nKeepBlocks.load() + 1);
            m_bWriterHasTail.store(true, std::memory_order_release);
        }
    }
    m_queue.Wake();
}

bool CRecordingCore::OpenTakeFile(const STakeCut& cut, std::int64_t nWallMs,
                                  std::string& reason) {
    char name[kPathBytes];
    if (m_bFirstByHand && m_nTake.load() == 0 && cut.cause == ECause::Hand) {
        // Asked for at Record, with its overwrite question.
        std::memcpy(name, m_szRecordingPath, sizeof(name));
        std::memcpy(m_szTakeBase, m_szRecordingPath, sizeof(m_szTakeBase));
        m_nNextNumber = 2;
    } else {
        char base[kPathBytes];
        bool fits = true;
        if (qh::takes::HasTimeFields(m_szRecordingPath))
            fits = qh::takes::ExpandTimeFields(
                m_szRecordingPath,
                m_pTakeClock->LocalAt(nWallMs >= 0 ? nWallMs / 1000 : (nWallMs - 999) / 1000),
                base, sizeof(base));
        else
            std::memcpy(base, m_szRecordingPath, sizeof(base));
        if (fits && std::strcmp(base, m_szTakeBase) != 0) {
            std::memcpy(m_szTakeBase, base, sizeof(m_szTakeBase));
            m_nNextNumber = 1;
        }
        int number = 0;
        if (!fits || !qh::takes::FreeTakeName(base, m_nNextNumber, NameTaken, name, sizeof(name),
                                              &number)) {
            reason = qh::texts::kPathTooLong;
            return TakeFailed(reason);
        }
        m_nNextNumber = number + 1;
    }
    if (!m_pWriter->Open(name)) {
        reason = qh::texts::OpenFailed(m_pWriter->OpenError());
        return TakeFailed(reason);
    }
    std::memcpy(m_szTakePath, name, sizeof(m_szTakePath));
    if (!m_strTakeFiles.empty())
        m_strTakeFiles += ", ";
    m_strTakeFiles += name;
    m_nFramesWritten.store(0);
    m_bTakeOpen.store(true);
    if (cut.kind != ECutKind::Split)
        m_nTake.fetch_add(1);
    return true;
}

bool CRecordingCore::CloseTakeFile(bool bFinal, std::string& reason, bool bTakeEnds) {
    if (!m_bTakeOpen.load())
        return true;
    m_bTakeOpen.store(false);
    if (!FinishFile(reason)) {
        char duration[32];
        FormatDuration(m_nFramesWritten.load(), duration, sizeof(duration));
        reason += qh::texts::StoppedAndSaved(duration);
        return TakeFailed(reason);
    }
    if (bTakeEnds)
        NoteTakeEvent(ETakeEvent::Ended, bFinal);
    return true;
}

bool CRecordingCore::TakeFailed(std::string& reason) {
    // Whoever ends the recording first tells the user: a stop that came meanwhile gets the
    // reason for its own message.
    BYTE was = 1;
    if (!m_bRecording.compare_exchange_strong(was, 0)) {
        m_strDrainError = reason;
        reason.clear();
    }
    return false;
}

CRecordingCore::ETakeBlock CRecordingCore::WriteTakeBlock(std::uint64_t index,
                                                          std::int64_t* pPos,
                                                          std::string& reason) {
    const std::int64_t first = m_queue.FirstFrame(index);
    const std::int64_t end = first + m_queue.FrameCount(index);
    // Sound lost before the block is silence in the take that holds it.
    const std::uint64_t gap = m_queue.GapBefore(index);
    if (*pPos < first && gap > 0 && m_bTakeOpen.load() && !WriteSilence(gap, reason))
        return ETakeBlock::Failed;
    std::int64_t pos = std::max(*pPos, first);
    for (;;) {
        const std::uint64_t cutTail = m_nCutTail.load(std::memory_order_relaxed);
        const bool haveCut = cutTail < m_nCutHead.load(std::memory_order_acquire);
        const SQueuedCut* q = haveCut ? &m_cutRing[cutTail % kCutRing] : nullptr;
        const std::int64_t cutAt = q != nullptr ? q->cut.nFrame
                                                : std::numeric_limits<std::int64_t>::max();
        const std::int64_t upTo = std::min(cutAt, end);
        if (upTo > pos && m_bTakeOpen.load()) {
            const std::int16_t* pcm =
                m_queue.Frames(index) + (pos - first) * static_cast<std::int64_t>(m_nChannels);
            if (!WritePcm(pcm, static_cast<int>(upTo - pos), reason))
                return ETakeBlock::Failed;
        }
        pos = std::max(pos, upTo);
        if (cutAt >= end) {
            *pPos = end;
            return ETakeBlock::Done;
        }
        const SQueuedCut cut = *q;
        m_nCutTail.store(cutTail + 1, std::memory_order_release);
        *pPos = pos;
        switch (cut.cut.kind) {
        case ECutKind::Start:
            if (!CloseTakeFile(false, reason) || !OpenTakeFile(cut.cut, cut.nWallMs, reason))
                return ETakeBlock::Failed;
            NoteTakeEvent(ETakeEvent::Started, false, cut.cut.cause, cut.nLateByMs);
            break;
        case ECutKind::Split:
            if (!CloseTakeFile(false, reason, false) || !OpenTakeFile(cut.cut, cut.nWallMs, reason))
                return ETakeBlock::Failed;
            NoteTakeEvent(ETakeEvent::NewFile);
            break;
        case ECutKind::End: {
            if (cut.cut.bFinal) {
                // The recording ends with this take ("Stop after" of a take by hand or by the
                // clock). A stop that came meanwhile finds the file finished.
                if (!CloseTakeFile(true, reason))
                    return ETakeBlock::Failed;
                // Told after the lock, by then with the recorder stopped.
                BYTE was = 1;
                m_bRecording.compare_exchange_strong(was, 0);
                m_pWriter = nullptr;
                return ETakeBlock::Stopped;
            }
            if (!CloseTakeFile(false, reason))
                return ETakeBlock::Failed;
            return ETakeBlock::TakeEnded;
        }
        }
    }
}

void CRecordingCore::TakesWriterLoop() {
    platform::NameThisThread("qh-writer");
    m_writerCall.MarkThisThread();
    std::string reason;
    std::uint64_t next = 0;
    bool holding = false;
    std::int64_t pos = std::numeric_limits<std::int64_t>::min();
    std::uint64_t batch = 0;  // blocks written since the file was last offered a durable point
    bool offered = false;     // this wake offered one already
    for (;;) {
        const std::uint64_t stopAt = m_nStopAt.load(std::memory_order_acquire);
        if (m_bAbandon.load())
            break;
        if (!holding) {
            if (m_bWriterHasTail.load(std::memory_order_acquire)) {
                holding = true;
                next = m_queue.Tail();
                continue;
            }
            if (stopAt != kNoStop)
                break;
            // Armed: a take's start or the stop wakes it (Wake's flag stays set until taken).
            m_queue.WaitForData(kNoStop / 2, 0, kArmedWaitMs);
            continue;
        }
        if (next >= stopAt)
            break;
        ETakeBlock result = ETakeBlock::Done;
        if (BatchEnds(batch, next, offered)) {
            batch = 0;
            offered = true;
            if (!DurableAfterBatch(reason))
                result = ETakeBlock::Failed;
        }
        if (result == ETakeBlock::Done && next >= m_queue.Head()) {
            offered = false;
            m_queue.WaitForData(next, m_nWriterBatchBlocks, WriterWaitMs());
            if (next >= m_queue.Head() && m_nStopAt.load(std::memory_order_acquire) == kNoStop)
                DurableWhileIdle();
            continue;
        }
        if (result == ETakeBlock::Done) {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            result = m_pWriter != nullptr ? WriteTakeBlock(next, &pos, reason)
                                          : ETakeBlock::Failed;
        }
        TellTakeEvents();
        if (result == ETakeBlock::Done) {
            m_queue.Pop();
            ++next;
            ++batch;
            continue;
        }
        if (result == ETakeBlock::Stopped)
            break;
        if (result == ETakeBlock::Failed) {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            m_bTakeOpen.store(false);
            if (!reason.empty()) {
                if (!m_strTakeFiles.empty())
                    reason += " " + qh::texts::TakesWritten(m_strTakeFiles);
            } else if (m_pWriter != nullptr) {
                while (m_nStopAt.load(std::memory_order_acquire) == kNoStop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            break;
        }
        // A take ended: between takes the capture thread keeps the queue, unless the next
        // take has started meanwhile (its start is already in the ring).
        {
            std::lock_guard<std::mutex> lock(m_takeHandOff);
            if (m_nCutHead.load(std::memory_order_acquire) ==
                m_nCutTail.load(std::memory_order_relaxed)) {
                m_bWriterHasTail.store(false);
                m_queue.ReleaseTail();
                holding = false;
            }
        }
        if (m_bRecording.load() == 1)
            Events().OnTakesArmed();
    }
    m_bWriterHasTail.store(false);
    // Armed, the queue was the capture thread's: nothing of it was the writer's to leave out.
    EndWriterLoop(holding ? next : std::numeric_limits<std::uint64_t>::max(), reason);
}

}  // namespace qh
