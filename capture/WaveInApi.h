// The wave-in interface that CWaveIn is written against: the handful of record types, message
// codes and operations of a buffer-queue capture API, declared here for every capture driver
// (the sound server's and ALSA's on Linux, the one over the system's own wave-in on Windows,
// the simulated one). Nothing here is toolkit specific; the one system difference is how
// Windows spells DWORD, kept so that its headers and these agree.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
// 32 bits; on Windows in the system's own spelling, so that its headers and these agree.
#if defined(_WIN32)
using DWORD = unsigned long;
#else
using DWORD = std::uint32_t;
#endif
using UINT = unsigned int;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Messages a driver sends to the callback function.
constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;
// Ours: the device went away (unplugged, sound server gone). Sent once, after the last buffer
// that carried sound; no buffer is filled afterwards.
constexpr UINT MM_WIM_DEVICELOST = 0x3C8;
// Ours: of a device made of two inputs, one went away and the other goes on; dwParam1 is which
// (0 the first, 1 the second). Sent once per input, on a thread of the driver, possibly while a
// buffer's callback runs on another.
constexpr UINT MM_WIM_INPUTLOST = 0x3C9;

constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Header flags.
constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// By value: a GUID inside a packed format record may sit at an odd address.
inline bool operator==(GUID a, GUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// {00000001-0000-0010-8000-00AA00389B71}
constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");

struct WAVEHDR {
    char* lpData;           // the buffer
    DWORD dwBufferLength;   // its size in bytes
    DWORD dwBytesRecorded;  // bytes the device filled
    DWORD_PTR dwUser;
    DWORD dwFlags;  // WHDR_*
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

constexpr int MAXPNAMELEN = 32;

struct WAVEINCAPSA {
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    char szPname[MAXPNAMELEN];  // zero-terminated product name, at most 31 characters
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};

class CWaveInStream;
using HWAVEIN = CWaveInStream*;

// The callback function registered at open. Called on a thread of the driver.
using WAVEINPROC = void (*)(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                            DWORD_PTR dwParam2);

// One open capture device. Buffers are filled in the order they were queued and handed back
// through the callback with MM_WIM_DATA, one at a time on a thread of the driver (never two
// callbacks at once; the sound-server driver hands back from libpulse's thread while it keeps up).
class CWaveInStream {
public:
    virtual ~CWaveInStream() = default;

    virtual MMRESULT AddBuffer(WAVEHDR* hdr) = 0;
    virtual MMRESULT Start() = 0;
    // After Stop no buffer is filled; a partly filled one is handed back at once.
    virtual MMRESULT Stop() = 0;
    // Stops, hands every queued buffer back (MM_WIM_DATA, WHDR_DONE set) and returns only when
    // no callback is running any more, so the caller may free the buffers afterwards.
    virtual MMRESULT Reset() = 0;
    // Frames the device lost since it was opened (overruns, a reader that fell behind).
    virtual std::uint64_t LostFrames() const = 0;
    // True for a source with no clock of its own, which delivers as fast as it is taken (a
    // file, the simulated device run flat out): its consumer may hold a block up instead of
    // losing it. A real device runs on its own clock.
    virtual bool PacedByConsumer() const { return false; }
};

// A family of capture devices, numbered from 0.
class CWaveInDriver {
public:
    virtual ~CWaveInDriver() = default;

    virtual UINT GetNumDevs() = 0;
    virtual MMRESULT GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) = 0;
    // The driver's own name of a device (a sound server's name of a source), by which it can be
    // found again when the list's order changed; "" for a device that follows the system's
    // choice. Drivers whose devices have no lasting name do not support it.
    virtual MMRESULT GetDevKey(UINT /*uDeviceID*/, char* key, std::size_t size) {
        if (key != nullptr && size > 0)
            key[0] = '\0';
        return MMSYSERR_NOTSUPPORTED;
    }
    // "Device Id" in a settings file is the system's own number of a device, as the system's
    // wave-in calls take it; a driver that puts an entry of its own in front of the system's
    // list says where a stored number is in its list, and what to store for a place in it.
    virtual int ListPlaceOf(int nStoredId) const { return nStoredId; }
    virtual int StoredIdOf(int nPlace) const { return nPlace; }
    // On success *phwi is the open, stopped device; the callback then receives MM_WIM_OPEN.
    virtual MMRESULT Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx,
                          WAVEINPROC pfnCallback, DWORD_PTR dwInstance) = 0;
    // Fails with WAVERR_STILLPLAYING while a buffer is queued; otherwise sends MM_WIM_CLOSE and
    // destroys the stream.
    virtual MMRESULT Close(HWAVEIN hwi) = 0;
};

// Buffer preparation is bookkeeping only in our drivers; shared by all of them.
inline MMRESULT PrepareHeader(WAVEHDR* hdr) {
    if (hdr == nullptr || hdr->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

inline MMRESULT UnprepareHeader(WAVEHDR* hdr) {
    if (hdr == nullptr)
        return MMSYSERR_INVALPARAM;
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}
