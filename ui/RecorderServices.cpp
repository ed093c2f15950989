// The encoder library and the display thread as the program has them.
#include "ui/RecorderServices.h"

#include "display/DisplayLoop.h"
#include "record/Mp3Encoder.h"

namespace qh::ui {

using qh::CDisplayLoop;

namespace {

class CLibraryEncoderLoader : public CEncoderLoader {
public:
    // By full path beside the executable: the library search path is never consulted.
    int Load(CMp3Encoder& encoder) override { return encoder.Load() == 0 ? 0 : 1; }
    int Init(CMp3Encoder& encoder, int nSampleRate, int nBitrate, int nChannels) override {
        return encoder.Init(nSampleRate, nBitrate, nChannels) == 0 ? 0 : 1;
    }
};

class CThreadDisplayStarter : public CDisplayStarter {
public:
    void Start(CDisplayLoop& loop) override { loop.Start(); }
    void Stop(CDisplayLoop& loop) override { loop.Stop(); }
};

}  // namespace

CEncoderLoader& LibraryEncoderLoader() {
    static CLibraryEncoderLoader s_loader;
    return s_loader;
}

CDisplayStarter& ThreadDisplayStarter() {
    static CThreadDisplayStarter s_starter;
    return s_starter;
}

}  // namespace qh::ui
