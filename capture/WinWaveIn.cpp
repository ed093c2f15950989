#include "capture/WinWaveIn.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "capture/WinWaveInDevice.h"
#include "capture/WinWaveInStream.h"

namespace qh {

namespace {

constexpr char kDefaultInputName[] = "Default input";

// What the ring and the sample conversion take: stereo PCM of 8, 16 or 24 bits, plain or in
// the extensible record.
bool CanCapture(const WAVEFORMATEX& f) {
    if (f.nChannels != 2)
        return false;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extension is 22 bytes behind the 18 of WAVEFORMATEX; with a smaller cbSize the
        // 40-byte copy below could read past the caller's record.
        if (f.cbSize < 22)
            return false;
        // The record is packed and may sit at any address: copy it out before reading.
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, &f, sizeof(ext));
        GUID subFormat;
        std::memcpy(&subFormat, &ext.SubFormat, sizeof(subFormat));
        if (!(subFormat == KSDATAFORMAT_SUBTYPE_PCM) ||
            ext.Samples.wValidBitsPerSample > f.wBitsPerSample)
            return false;
    } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    // Frames must be packed: two channels of 24 bits give 2 * 24 / 8 = 6 bytes, so a block align
    // of 8 is refused.
    if (f.nSamplesPerSec == 0 || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return false;
    return f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24;
}

}  // namespace

CWinWaveInDriver::CWinWaveInDriver(WinDriverOptions options) : m_options(options) {}

void CWinWaveInDriver::Enumerate(std::vector<WinDeviceEntry>& devices) {
    devices.push_back({kDefaultInputName, CWinWaveInDevice::kMapper});
    const unsigned n = CWinWaveInDevice::Count();
    for (unsigned i = 0; i < n; ++i) {
        std::string name;
        // A device that went between the count and the question keeps its place, so the
        // numbers of the others stay what the system says.
        if (!CWinWaveInDevice::Name(i, &name))
            name.clear();
        devices.push_back({CutDeviceName(std::move(name), MAXPNAMELEN - 1), i});
    }
}

bool CWinWaveInDriver::Accepts(const WAVEFORMATEX& format) const {
    return CanCapture(format);
}

MMRESULT CWinWaveInDriver::CreateStream(const WinDeviceEntry& entry, const WAVEFORMATEX& format,
                                        WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                                        CDriverStream** out) {
    CWinWaveInStream* stream = nullptr;
    const MMRESULT result = CWinWaveInStream::Create(entry.system, format, m_options,
                                                     pfnCallback, dwInstance, &stream);
    *out = stream;
    return result;
}

bool CWinWaveInDriver::Owns(const CDriverStream& stream) const {
    return dynamic_cast<const CWinWaveInStream*>(&stream) != nullptr;
}

// A file that names system device n opens device n whichever build wrote it. The ends of int
// stay as they are: no device answers them either way.
int CWinWaveInDriver::ListPlaceOf(int nStoredId) const {
    return nStoredId < INT_MAX ? nStoredId + 1 : nStoredId;
}

int CWinWaveInDriver::StoredIdOf(int nPlace) const {
    return nPlace > INT_MIN ? nPlace - 1 : nPlace;
}

}  // namespace qh
