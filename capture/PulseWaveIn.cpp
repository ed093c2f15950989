/*
 * Lists the sources of a PulseAudio-compatible server as wave-in devices and opens capture streams
 * on them. Each listing uses a connection of its own that ends with the call. Streams share one
 * connection, which the driver references only weakly, so the streams decide how long it lives.
 * The server's source name links the steps: Enumerate stores it, GetDevKey hands it out and
 * CreateStream opens by it.
 */
#include "capture/PulseWaveIn.h"

#include <cstring>

#include "capture/PulseConnection.h"
#include "capture/PulseStream.h"

namespace qh {

namespace {

constexpr char kClientName[] = "Quaverhound";
constexpr char kDefaultInputName[] = "Default input";
constexpr int kListTimeoutMs = 3000;
constexpr int kConnectTimeoutMs = 3000;

struct SourceList {
    std::vector<PulseDeviceEntry>* devices;
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
    // libpulse ends a list with one extra call where eol is positive, or negative on an error, and
    // no source is passed; neither adds an entry.
    if (eol != 0 || info == nullptr)
        return;
    auto* list = static_cast<SourceList*>(user);
    // The description is what the desktop's sound settings show ("Monitor of ..." for what an
    // output plays); the name is the server's own, kept to find the source again.
    const char* description =
        info->description != nullptr && *info->description != '\0' ? info->description : info->name;
    list->devices->push_back(
        {CutDeviceName(description != nullptr ? description : "", MAXPNAMELEN - 1),
         info->name != nullptr ? info->name : ""});
}

}  // namespace

bool PulseServerAnswers(int timeoutMs) {
    CPulseConnection conn;
    return conn.Connect(kClientName, timeoutMs);
}

CPulseWaveInDriver::CPulseWaveInDriver(PulseDriverOptions options) : m_options(options) {}

void CPulseWaveInDriver::Enumerate(std::vector<PulseDeviceEntry>& devices) {
    // Added before the server is asked, so device 0 is listed even when the connection fails.
    devices.push_back({kDefaultInputName, ""});
    CPulseConnection conn;
    if (!conn.Connect(kClientName, kListTimeoutMs))
        return;
    SourceList list{&devices};
    conn.Lock();
    conn.Finish(pa_context_get_source_info_list(conn.Context(), &OnSourceInfo, &list),
                kListTimeoutMs);
    conn.Unlock();
}

MMRESULT CPulseWaveInDriver::GetDevKey(UINT uDeviceID, char* key, std::size_t size) {
    if (key == nullptr || size == 0)
        return MMSYSERR_INVALPARAM;
    key[0] = '\0';
    PulseDeviceEntry entry;
    const MMRESULT found = Lookup(uDeviceID, &entry);
    if (found != MMSYSERR_NOERROR)
        return found;
    // The terminator needs a byte too: a 31-character name takes a size of 32. A longer name is
    // refused, not cut, since a cut name would no longer match the source.
    if (entry.source.size() >= size)
        return MMSYSERR_INVALPARAM;
    std::memcpy(key, entry.source.c_str(), entry.source.size() + 1);
    return MMSYSERR_NOERROR;
}

bool CPulseWaveInDriver::Accepts(const WAVEFORMATEX& format) const {
    return PulseFormatFor(format) != PA_SAMPLE_INVALID;
}

MMRESULT CPulseWaveInDriver::CreateStream(const PulseDeviceEntry& entry,
                                          const WAVEFORMATEX& format, WAVEINPROC pfnCallback,
                                          DWORD_PTR dwInstance, CDriverStream** out) {
    std::shared_ptr<CPulseConnection> conn;
    {
        // Held across Connect, so that two opens at the same time cannot each make a connection;
        // the second waits and then looks at m_conn.
        std::lock_guard<std::mutex> lock(m_connMutex);
        conn = m_conn.lock();
        if (conn) {
            // A connection whose server went away is of no use to a new stream.
            conn->Lock();
            const bool ready = conn->Ready();
            conn->Unlock();
            if (!ready)
                conn.reset();
        }
        if (!conn) {
            conn = std::make_shared<CPulseConnection>();
            if (!conn->Connect(kClientName, kConnectTimeoutMs))
                return MMSYSERR_ERROR;
            // Stored only after Connect succeeded, so a failed attempt is never offered to a later
            // open.
            m_conn = conn;
        }
    }
    CPulseStream* stream = nullptr;
    const MMRESULT result = CPulseStream::Create(std::move(conn), entry.source, format, m_options,
                                                 pfnCallback, dwInstance, &stream);
    *out = stream;
    return result;
}

bool CPulseWaveInDriver::Owns(const CDriverStream& stream) const {
    return dynamic_cast<const CPulseStream*>(&stream) != nullptr;
}

}  // namespace qh
