// What the drivers of real devices share: a device list read afresh by GetNumDevs, the checks
// of Open and Close, and the open and close notices. A backend says how it lists its devices,
// which formats it takes and how it opens a stream on one entry; the rest lives here.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capture/WaveInApi.h"

namespace qh {

// Cuts text to at most max bytes without splitting a UTF-8 sequence or leaving a space at the end.
inline std::string CutDeviceName(std::string text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text.resize(n);
    return text;
}

// A stream of such a driver: what Close asks of it beside the stream interface.
class CDriverStream : public CWaveInStream {
public:
    virtual bool HasQueuedBuffers() const = 0;
    // Ends the device's side and the delivery thread; no callback comes afterwards.
    virtual void Shutdown() = 0;
    // Sends a message to the callback on the calling thread (the open and close notices).
    virtual void Notify(UINT uMsg) = 0;
};

// Entry is one line of the list; it has at least `std::string name` (what the user sees).
template <class Entry>
class CListedWaveInDriver : public CWaveInDriver {
public:
    // Reads the list afresh.
    UINT GetNumDevs() override {
        std::lock_guard<std::mutex> lk(m_mutex);
        Refresh();
        return static_cast<UINT>(m_devices.size());
    }

    MMRESULT GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) override {
        if (pwic == nullptr)
            return MMSYSERR_INVALPARAM;
        Entry entry;
        const MMRESULT found = Lookup(uDeviceID, &entry);
        if (found != MMSYSERR_NOERROR)
            return found;
        std::memset(pwic, 0, sizeof(*pwic));
        std::memcpy(pwic->szPname, entry.name.c_str(),
                    std::min<std::size_t>(entry.name.size(), MAXPNAMELEN - 1));
        pwic->wChannels = 2;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, WAVEINPROC pfnCallback,
                  DWORD_PTR dwInstance) override {
        if (phwi == nullptr || pwfx == nullptr)
            return MMSYSERR_INVALPARAM;
        *phwi = nullptr;
        if (!Accepts(*pwfx))
            return WAVERR_BADFORMAT;
        Entry entry;
        const MMRESULT found = Lookup(uDeviceID, &entry);
        if (found != MMSYSERR_NOERROR)
            return found;
        // Outside the list's lock: opening may wait for a device or a server.
        CDriverStream* stream = nullptr;
        const MMRESULT result = CreateStream(entry, *pwfx, pfnCallback, dwInstance, &stream);
        if (result != MMSYSERR_NOERROR)
            return result;
        *phwi = stream;
        stream->Notify(MM_WIM_OPEN);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Close(HWAVEIN hwi) override {
        auto* stream = dynamic_cast<CDriverStream*>(hwi);
        if (stream == nullptr || !Owns(*stream))
            return MMSYSERR_INVALHANDLE;
        if (stream->HasQueuedBuffers())
            return WAVERR_STILLPLAYING;
        stream->Shutdown();
        stream->Notify(MM_WIM_CLOSE);
        delete stream;
        return MMSYSERR_NOERROR;
    }

    // The device list as last read.
    std::vector<Entry> Devices() {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_enumerated)
            Refresh();
        return m_devices;
    }

protected:
    // Fills the list; called with the list's lock held.
    virtual void Enumerate(std::vector<Entry>& devices) = 0;
    // False for a format the backend never captures (checked before any device is touched).
    virtual bool Accepts(const WAVEFORMATEX& format) const = 0;
    // On success *out is an open, stopped stream of this driver.
    virtual MMRESULT CreateStream(const Entry& entry, const WAVEFORMATEX& format,
                                  WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                                  CDriverStream** out) = 0;
    // True for a stream this driver opened.
    virtual bool Owns(const CDriverStream& stream) const = 0;

    // A copy of the entry uDeviceID, the list read first if it never was.
    MMRESULT Lookup(UINT uDeviceID, Entry* out) {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_enumerated)
            Refresh();
        if (uDeviceID >= m_devices.size())
            return MMSYSERR_BADDEVICEID;
        *out = m_devices[uDeviceID];
        return MMSYSERR_NOERROR;
    }

private:
    void Refresh() {
        m_devices.clear();
        Enumerate(m_devices);
        m_enumerated = true;
    }

    std::mutex m_mutex;  // the list below
    std::vector<Entry> m_devices;
    bool m_enumerated = false;
};

}  // namespace qh
