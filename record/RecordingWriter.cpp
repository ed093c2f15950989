// The order in which every writer makes its file durable, and how often.
#include "record/RecordingWriter.h"

#include <cerrno>
#include <chrono>

#include "platform/FileSystem.h"
#include "platform/OutputFile.h"

namespace qh {

namespace {
// Every second or so while syncs are quick, and no less often than the rate of samples written
// would bring the writer's time spent syncing above a third.
constexpr double kDurableSeconds = 0.9;
constexpr double kSyncShare = 3.0;
}  // namespace

bool IRecordingWriter::SyncFile() {
    if (qh::platform::SyncData(File()))
        return true;
    SyncFailed(errno != 0 ? errno : EIO);
    return false;
}

bool IRecordingWriter::SyncName() {
    if (m_bNameDurable)
        return true;
    if (!qh::platform::SyncFolderOf(CurrentPath())) {
        SyncFailed(errno != 0 ? errno : EIO);
        return false;
    }
    m_bNameDurable = true;
    return true;
}

bool IRecordingWriter::MakeDurable() {
    if (!IsOpen())
        return false;
    const auto start = std::chrono::steady_clock::now();
    // Called outside a writer's own write calls too (at the end of the core's batch): a reader
    // of a pipe that has gone makes the push a write error here as well.
    qh::output::CBrokenPipeIsAnError quiet(!qh::output::IsRegular(File()));
    // A new file: what it begins with (its header, on the system since it was created) and its
    // name reach the disk before any data, which could otherwise go out first and leave a file
    // without a beginning.
    if (!m_bNameDurable && (!SyncFile() || !SyncName()))
        return false;
    bool described = false;
    if (!PushData() || !SyncFile() || !DescribeData(&described) || (described && !SyncFile()))
        return false;
    m_fSyncSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DurableReached();
    return true;
}

bool IRecordingWriter::MakeDurableWhenDue(int nSampleRate, std::uint64_t nBatchFrames) {
    if (!IsOpen())
        return true;
    const std::uint64_t written = FramesWritten();
    const std::uint64_t durable = DurableFrames();
    if (written <= durable)
        return true;  // nothing new: the header on the disk is already the one to write
    // Made durable now rather than after the next batch whenever waiting for it would leave
    // more than the interval: on a disk that syncs quickly, at the end of every batch.
    if (durable > 0 && written - durable + nBatchFrames <= DurableInterval(nSampleRate))
        return true;
    return MakeDurable();
}

std::uint64_t IRecordingWriter::DurableInterval(int nSampleRate) const {
    double seconds = kSyncShare * m_fSyncSeconds;
    if (seconds < kDurableSeconds)
        seconds = kDurableSeconds;
    if (seconds > kMostDurableSeconds)
        seconds = kMostDurableSeconds;
    return static_cast<std::uint64_t>(seconds * nSampleRate);
}

}  // namespace qh
