// What the main window asks of the world around it: the settings file, the encoder library, the
// display thread and the desktop. The application hands the window the real ones; a test hands
// it fakes that note the request or answer it without it taking effect. No toolkit platform
// shows through: each system's build gives its own desktop.
#pragma once

#include <string>

namespace qh {
class CDisplayLoop;
class CMp3Encoder;
class CRecorderState;
}  // namespace qh
class wxMenu;
class wxPoint;
class wxTopLevelWindow;

namespace qh::ui {

// The recorder's settings, read at start and written at close and after Configuration.
class CSettingsService {
public:
    virtual ~CSettingsService() = default;
    virtual void Load(CRecorderState& state) = 0;
    // False when they did not reach the disk, with the reason in error.
    virtual bool Save(const CRecorderState& state, std::string& error) = 0;
    // Where they are kept, as the user is told when saving fails.
    virtual std::string Where() const = 0;
};

// The MP3 encoder library behind the state's bridge.
class CEncoderLoader {
public:
    virtual ~CEncoderLoader() = default;
    virtual int Load(CMp3Encoder& encoder) = 0;  // 0 once the library is loaded
    virtual int Init(CMp3Encoder& encoder, int nSampleRate, int nBitrate,
                     int nChannels) = 0;  // 0: stream ready
};

// The thread that composes the meter and spectrum frames, once the window has wired the loop.
class CDisplayStarter {
public:
    virtual ~CDisplayStarter() = default;
    virtual void Start(qh::CDisplayLoop& loop) = 0;
    virtual void Stop(qh::CDisplayLoop& loop) = 0;  // returns once the thread has ended
};

// What the skin asks of the desktop and its window manager.
class CDesktopActions {
public:
    virtual ~CDesktopActions() = default;
    // In the desktop's browser; the URL is UTF-8.
    virtual void OpenUrl(const std::string& url) = 0;
    // Posted, not carried out at once: the press or menu that asked finishes first.
    virtual void RequestClose(wxTopLevelWindow& window) = 0;
    virtual void Minimize(wxTopLevelWindow& window) = 0;
    // Moves the window with the pointer, which is pressed at screen.
    virtual void StartMove(wxTopLevelWindow& window, const wxPoint& screen) = 0;
    // Shows menu at the pointer until the user chooses; the item's id, or wxID_NONE.
    virtual int TrackPopupMenu(wxTopLevelWindow& window, wxMenu& menu) = 0;
};

// The real encoder loader (the library by full path beside the executable), the real display
// thread and this system's desktop.
CEncoderLoader& LibraryEncoderLoader();
CDisplayStarter& ThreadDisplayStarter();
CDesktopActions& SystemDesktop();

struct SRecorderServices {
    CSettingsService* pSettings = nullptr;  // none: nothing is loaded or stored
    CEncoderLoader* pEncoder = &LibraryEncoderLoader();
    CDisplayStarter* pDisplay = &ThreadDisplayStarter();
    CDesktopActions* pDesktop = &SystemDesktop();
};

}  // namespace qh::ui
