// The capture device: one wave-in device with two buffers cycling between the driver and us.
// Every filled buffer is converted into the caller's interleaved stereo float block, handed back
// to the device, and then delivered to the block callback on the driver's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "capture/SampleConvert.h"
#include "capture/WaveInApi.h"

namespace qh {
// Called once per captured buffer, on the driver's thread, after the float block was filled and
// the buffer was handed back. *pFrames is how many frames of the block the device recorded: the
// block's length (pFrames then points at the device's frame count), or fewer for a buffer that
// came back part filled. Read it, never write.
using BlockCallback = void (*)(void* pUser, int* pFrames);
// Called on the driver's thread when the open device fails for good (MM_WIM_DEVICELOST).
using DeviceErrorCallback = void (*)(void* pUser);
// Called on a driver's thread when one input of a device made of two goes away and the other
// goes on (MM_WIM_INPUTLOST): which is 0 for the first, 1 for the second.
using InputLostCallback = void (*)(void* pUser, int which);

class CWaveIn {
public:
    explicit CWaveIn(CWaveInDriver& driver);
    ~CWaveIn();
    CWaveIn(const CWaveIn&) = delete;
    CWaveIn& operator=(const CWaveIn&) = delete;

    void SetCallback(BlockCallback pfn, void* pUser);
    void SetErrorCallback(qh::DeviceErrorCallback pfn, void* pUser);
    void SetInputLostCallback(qh::InputLostCallback pfn, void* pUser);
    void SetFormat(int nSampleRate, int nBitsPerSample, float* pfOutput, int nFrames);
    int Open(int nDeviceId);
    void Close();
    int Start();
    int Stop();
    const char* GetDeviceName(int nDeviceId);
    int GetNumDevs() const;
    // The driver's lasting name of a device, valid until the next call: "" for the default
    // input or for a driver whose devices have none.
    const char* GetDeviceKey(int nDeviceId);
    // The index of the device of that lasting name in the list as it is now, or -1.
    int FindDevice(const char* pszKey);
    // What the settings keep of an input recorded beside the first, valid until the next call:
    // the driver's lasting name, or for a driver whose devices have none (the system's wave-in
    // devices) the device's name, which is all such a system keeps of an input. "" for the
    // default input, which is never the second.
    const char* GetSecondKey(int nDeviceId);
    // The index of the input GetSecondKey named so, the default input aside, or -1. Of two
    // devices of one name, the first.
    int FindSecond(const char* pszKey);
    // The list name of the device that Open opened last ("" before any).
    const char* OpenDeviceName() const { return m_szOpenName; }
    // Frames the open device lost to overruns since it was opened (0 when closed).
    std::uint64_t GetLostFrames() const;
    // The open device delivers as fast as it is taken (CWaveInStream::PacedByConsumer); false
    // when closed. Set by Open, before any block arrives.
    bool PacedByConsumer() const { return m_bPacedByConsumer; }

    static void WaveInProc(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                           DWORD_PTR dwParam2);

    int BufferBytes() const { return m_nFrames * m_nBitsPerSample * m_nChannels / 8; }

    int m_bOpen;
    bool m_bPacedByConsumer = false;
    char m_szDeviceName[100];
    HWAVEIN m_hWaveIn;
    BlockCallback m_pfnBlockCallback;
    void* m_pUser;
    std::atomic<BYTE> m_bCallbackEnabled;
    WAVEFORMATEXTENSIBLE m_format;
    int m_nSampleRate;
    WAVEHDR m_waveHdr[2];
    float* m_pfOutput;
    int m_nFrames;
    int m_nBitsPerSample;
    int m_nChannels;
    GUID m_guidSubFormat;

    static constexpr int kDeviceKeyBytes = 256;

private:
    void ReleaseBuffers();

    char m_szDeviceKey[kDeviceKeyBytes] = {};
    char m_szOpenName[MAXPNAMELEN] = {};

    CWaveInDriver& m_driver;
    qh::SampleConverter m_pfnConvert = nullptr;
    // Set while Close takes the buffers back: the callback then neither converts, re-queues nor
    // delivers, so nothing touches a buffer or the block that is about to be released.
    std::atomic<bool> m_bClosing{false};
    // The frame count handed to the block callback for a part-filled buffer (driver's thread).
    int m_nPartFrames = 0;
    qh::DeviceErrorCallback m_pfnErrorCallback = nullptr;
    void* m_pErrorUser = nullptr;
    qh::InputLostCallback m_pfnInputLost = nullptr;
    void* m_pInputLostUser = nullptr;
};

}  // namespace qh
