// Fakes of the main window's services, handed to it in place of the program's real ones.
#pragma once

#include <wx/menu.h>

#include <functional>
#include <string>
#include <vector>

#include "record/Mp3Encoder.h"
#include "ui/RecorderServices.h"

namespace qh::test {

// As without the encoder library: MP3 is off. Or the real loader, or another library given by
// its full path.
class CFakeEncoderLoader : public qh::ui::CEncoderLoader {
public:
    bool missing = true;
    std::string path;  // when set, this library instead of the one beside the executable

    int Load(CMp3Encoder& encoder) override {
        if (!path.empty())
            return encoder.Load(path.c_str()) == 0 ? 0 : 1;
        return missing ? 1 : qh::ui::LibraryEncoderLoader().Load(encoder);
    }
    int Init(CMp3Encoder& encoder, int nSampleRate, int nBitrate, int nChannels) override {
        return qh::ui::LibraryEncoderLoader().Init(encoder, nSampleRate, nBitrate, nChannels);
    }
};

// No display thread: the window's images stay as made.
class CNoDisplayThread : public qh::ui::CDisplayStarter {
public:
    void Start(qh::CDisplayLoop&) override {}
    void Stop(qh::CDisplayLoop&) override {}
};

// The settings kept nowhere; onSave, when set, runs at every save.
class CNoSettings : public qh::ui::CSettingsService {
public:
    std::function<void()> onSave;
    void Load(CRecorderState&) override {}
    bool Save(const CRecorderState&, std::string&) override {
        if (onSave)
            onSave();
        return true;
    }
    std::string Where() const override { return "nowhere"; }
};

// A window kept quiet: no settings file, no encoder, no display thread.
struct SQuietServices {
    CFakeEncoderLoader encoder;
    CNoDisplayThread display;
    qh::ui::SRecorderServices Services() {
        qh::ui::SRecorderServices s;
        s.pEncoder = &encoder;
        s.pDisplay = &display;
        return s;
    }
};

}  // namespace qh::test
