// The main window: a borderless, skinned dialog shown modally for the whole run. It owns the
// recorder state, listens to its core's events, and brings the subsystems up in order when it
// initialises and down in order when it closes; what lies outside it (the settings file, the
// encoder library, the display thread, the desktop) it reaches through the services it is given.
//
// Its code, by file: RecorderDlgLayout.cpp (the control template), RecorderDlgStartup.cpp
// (construction and initialisation), RecorderDlgCommands.cpp (Record, Configuration, format),
// RecorderDlgPaths.cpp (the path edit and "Set"), RecorderDlgStatus.cpp (what the running
// window shows: frames, losses, time left, the core's notices), RecorderDlgClose.cpp (the close
// sequence and close signals), RecorderDlgInput.cpp (the skin's zones, menus and painting).
#pragma once

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "display/DisplayLoop.h"
#include "record/RecordingEvents.h"
#include "state/RecorderState.h"
#include "ui/FramePresenter.h"
#include "ui/PathText.h"
#include "ui/RecorderServices.h"
#include "ui/UiWake.h"

namespace qh::ui {
class CDisplayView;
class CRecordMark;
}  // namespace qh::ui

class wxButton;
class wxDC;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace qh {

class CRecorderDlg : public wxDialog, private IRecordingEvents {
public:
    // The services must outlive the window.
    explicit CRecorderDlg(CWaveInDriver& driver, const qh::ui::SRecorderServices& services = {},
                          wxWindow* pParent = nullptr);
    ~CRecorderDlg() override;

    // What the window shows and records: the core, the display's objects and the settings'
    // values. Made first and gone last, so nothing of the window outlives it in use.
    CRecorderState m_state;

    // The desktop session ends: the system ends the process soon after this returns, so the
    // close sequence runs to its end here, the disk given the wait of a close from outside.
    void CloseBeforeTheSessionEnds();

    // Open and start, or stop and close, the capture device with the current state.
    void OpenCapture();
    void CloseCapture();

    // Configuration command: choose the capture device (refused while recording).
    void OnConfiguration();

    // Record/Stop (button 1000, Enter, and the close sequence when a recording runs).
    void OnRecord();

    // Shows the recording state on the controls: button text, status line, format radios and
    // the record indicator. Called after every start and stop.
    void ShowRecordingState();

    // Sets the enabled state and the check of the format radios.
    void UpdateFormatRadios();

    // A format's radio (one per row of qh::kRecordingFormats) and the "Set" button (1010).
    void OnFormatRadio(const qh::SRecordingFormat& format);
    void OnSetPath();

    // True once the encoder library is loaded and its stream initialised.
    bool IsEncoderReady() const;

    // The dialogs through which the recording core talks to the user.
    bool AskYesNo(const char* text);              // Yes/No with a question icon; true for Yes
    void ShowMessage(const char* text) override;  // OK (also the core's message event)
    void ShowCaptureFault(const char* text);      // over the window, once it is on screen

    // Controls bound by number (the others are reached with FindWindow).
    wxButton* m_btnRecord = nullptr;
    wxTextCtrl* m_editPath = nullptr;
    wxStaticText* m_staticStatus = nullptr;
    wxStaticText* m_staticDuration = nullptr;
    wxStaticText* m_linkSite = nullptr;
    wxRadioButton* m_formatRadios[qh::kFormatCount] = {};  // in the formats' order
    // The record square, a view of its own (its blink is put by the display thread).
    qh::ui::CRecordMark* m_pRecordMark = nullptr;

    wxFont m_fontDuration;

    // The display loop and its two images (null until the display thread is started).
    qh::CDisplayLoop& Display() { return m_display; }
    const qh::ui::CFramePresenter& Presenter() const { return m_presenter; }
    qh::ui::CDisplayView* MeterView() const { return m_pMeterView; }
    qh::ui::CDisplayView* SpectrumView() const { return m_pSpectrumView; }

private:
    // The recording core's events. The stop and loss notices arrive on other threads and are
    // handed to the UI thread.
    bool AskOverwrite(const char* pszPath) override;
    void OnRecordingStopped(const char* pszText) override;
    void OnCaptureLost() override;
    void OnInputLost(int which, const char* pszName) override;
    void OnStopFinished(std::int64_t nFrames, const char* pszText) override;
    // Hands-free takes (RecorderDlgTakes.cpp): each arrives on the writer thread, its texts
    // copied for the UI thread.
    void OnTakesArmed() override;
    void OnTakeStarted(int nTake, const char* pszPath, qh::takes::ECause cause,
                       std::int64_t nLateByMs) override;
    void OnTakeNewFile(int nTake, const char* pszPath) override;
    void OnTakeEnded(int nTake, const char* pszPath, std::int64_t nFrames, bool bFinal) override;
    void ShowTake(const std::string& title, const std::string& path, const std::string& note);
    void ShowTakesFinished(std::int64_t nFrames);
    // What the status line begins with in a hands-free recording: what it waits for while
    // armed, else the take and its file.
    wxString HandsFreeStatus() const;

    // Runs the initialisation; false when the window cannot work (no memory for the blocks).
    bool OnInitDialog();
    // The closing sequence; the one way the window ends.
    void OnClose(wxCloseEvent& event);

    // The display's newest frame and repaint request, collected on the UI thread.
    void OnFrameReady();
    // Shows a growing count of frames the capture device lost to overruns.
    void PollLostFrames();
    // The status line says whether sound comes from the input (the display's bNoInput).
    void ShowInputSilent(bool bSilent);
    // The status line while not recording: "Ready" (or that MP3 is unavailable), or that no
    // sound comes from the input.
    void ShowIdleStatus();
    // The status line while recording: the path, the seconds from before Record, the losses.
    wxString WritingStatus(std::uint64_t nLost) const;
    // before, the file being written and after, on the status line's one row: the path is
    // shortened in its middle when the whole does not fit.
    wxString WithWritingPath(const wxString& before, const wxString& after) const;
    // About once a second while recording: measures the time left on the disk and shows it.
    void PollTimeLeft();
    // Measures it now; true when the text to show changed.
    bool MeasureTimeLeft();
    // The writer's lag as the status line tells it ("" while the disk keeps up); true when it
    // changed.
    bool MeasureBehind();
    wxString m_strBehind;
    int m_nBehindShown = 0;  // the whole seconds m_strBehind tells (0: not behind)

    bool m_bClosed = false;
    bool m_bInitialising = false;  // in OnInitDialog: the window is not on screen yet

    // Made before the loop, so the loop is stopped before the presenter goes.
    qh::ui::CFramePresenter m_presenter;  // the display thread's own way onto the screen
    qh::CDisplayLoop m_display{m_state.DisplayInputs()};
    qh::ui::CDisplayView* m_pMeterView = nullptr;  // child windows, made with the display thread
    qh::ui::CDisplayView* m_pSpectrumView = nullptr;
    qh::ui::CUiWake m_frameWake;           // the display thread's "a frame is ready"
    std::string m_sDurationShown;  // the duration text last put in its label

    // ---- The skin: click zones, popup menus, their commands and painting ----
    // (RecorderDlgInput.cpp) Points are client pixels; the zones are laid out for 96 dpi and
    // scale with the window as a whole.
public:
    void OnLButtonDown(const wxPoint& point);
    void OnRButtonDown(const wxPoint& point);
    void OnLButtonDblClk(const wxPoint& point);
    void OnEncoderHelp();        // button 1007 "?": one more help note
    void OnResetClip();          // 32772
    void OnCalibrateDcOffset();  // 32771
    void OnMenuClose();          // 32773
    void OnMenuAbout();          // 32774
    // A command of popup 133 or 134, by its number.
    void OnPopupCommand(int nCommand);
    // wx keeps menu ids below 32767: a popup item's id is its command number less this.
    static constexpr int kMenuIdOffset = 0x4000;

private:
    // What the zones ask of the desktop.
    void PostCloseRequest();                      // handled later by OnClose
    void PostMinimize();                          // iconify
    void StartWindowMove(const wxPoint& screen);  // moves with the pointer
    // Shows menu at the pointer until the user chooses; the item's id, or wxID_NONE.
    int TrackPopupMenu(wxMenu& menu);
    void BindSkinInput();            // the window's own mouse events and those of its plain statics
    wxMenu* m_pOpenPopup = nullptr;  // while a popup menu waits for the user
    // ---- end of the skin ----

private:
    // Steps of the initialisation and of the closing that reach outside the window, each
    // through its service.
    void SetUpSiteLink();  // colours, URL and tooltip of link 1009
    void LoadSettings();   // the stored settings into the state
    void SaveSettings();   // the state into the stored settings
    int LoadEncoder();     // 0 when the MP3 encoder library loaded
    int InitEncoder(int nSampleRate, int nBitrate, int nChannels);  // 0: stream ready
    void StartDisplayThread();
    void StopDisplayThread();  // returns once the thread has ended

    void CreateControls();
    void OnInitDialogEvent(wxInitDialogEvent& event);
    void OnPaint(wxPaintEvent& event);
    // The record square as the state and the blink's phase are now.
    void RefreshRecordIndicator();
    void RefreshRecordIndicator(bool bBlinkOn);
    // A close request arrived (a signal, the session's end): closes, or cancels a nested
    // dialog first and comes back shortly.
    void OnCloseSignal();
    void WatchCloseSignals();
    void UnwatchCloseSignals();
    void OnRecordButton(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // The edit's text into m_szPath; false (with a message) when it does not fit.
    bool TakeTypedPath();
    // m_szPath into the path edit, its bytes kept beside the text shown.
    void ShowPath();
    // The bytes the edit's text stands for.
    std::string EditedPath() const;
    // False, with a message, for a path that m_szPath or the settings file cannot hold.
    bool PathIsStorable(const std::string& path);
    // UI thread: the core ended the recording (write failure, lost device) or lost the device.
    void ShowStoppedByCore(const std::string& text);
    void ShowCaptureLost();
    void ShowInputLost(int which, const std::string& name);
    // UI thread: Stop left the last blocks to a slow disk; the status says so until they are
    // written, and then the window stops as for any Stop.
    void ShowFinishing();
    void ShowStopFinished(std::int64_t nFrames, const std::string& text);
    void ShowNotice(const wxString& text);  // the status line, wrapped
    // The duration label: the length of nFrames, or a text the display composed.
    void ShowDuration(std::int64_t nFrames);
    void ShowDurationText(const char* pszText);

    wxTimer m_closeRetryTimer;   // one shot, after a nested dialog was cancelled
    // ---- A close that waits for a stalled disk (RecorderDlgClose.cpp) ----
    // The window stays live and says what it waits for; a second close request, or a wait that
    // came from a signal or the session's end and ran past its time, gives up: the writer
    // leaves the rest out and finishes the file, and the window closes.
    static constexpr int kCloseRetryTimerId = wxID_HIGHEST + 1;
    static constexpr int kCloseWaitTimerId = wxID_HIGHEST + 2;
    void OnCloseWaitTick();  // the wait's timer, every tenth of a second
    void GiveUpWaiting();
    void FinishClose();      // the rest of the close sequence, the writer done
    wxTimer m_closeWaitTimer;
    bool m_bCloseStarted = false;  // the close sequence has begun
    bool m_bCloseWaiting = false;
    bool m_bGivingUp = false;
    bool m_bCloseFromOutside = false;  // the close request was a signal or the session's end
    std::chrono::steady_clock::time_point m_closeDeadline;  // the wait's end, when it has one
    qh::ui::SRecorderServices m_services;
    bool m_bSaveFailureShown = false;  // a failed save is told once per run
    bool m_bCloseRequested = false;    // the window closes on a signal or the session's end
    qh::ui::CShownPath m_shownPath;    // what the path edit shows, and the bytes behind it

    std::uint64_t m_nLostSeen = 0;  // lost frames last shown, since the device opened
    std::uint64_t m_nLostAtRecordStart = 0;
    // The time left on the disk as the status line shows it, and when it is measured next.
    wxString m_strTimeLeft;
    // Of two inputs, the one that is gone, as the status line names it ("" while both run).
    wxString m_strInputGone;
    std::chrono::steady_clock::time_point m_timeLeftChecked;
    // When the core last stopped a recording by itself: a device loss right after needs no
    // second message.
    bool m_bStopNoticeShown = false;
    std::chrono::steady_clock::time_point m_stopNoticeTime;
    std::string m_sWritingPath;  // the file the running (or last) recording writes
    // No sound comes from the input; the status it replaced while not recording, given back
    // when sound comes again.
    bool m_bInputSilent = false;
    wxString m_strBeforeSilence;
    // A hands-free recording: the countdown to its start time (the same time the core waits
    // for), the running take as the status names it and a note about how it started, and the
    // status text last shown (it changes with the minutes to go).
    qh::takes::CClockStart m_countdown;
    wxString m_strTake;
    wxString m_strTakeNote;
    wxString m_strHandsFreeShown;
};

}  // namespace qh
