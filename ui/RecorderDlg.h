// The main window: a borderless, skinned dialog shown modally for the whole run. It owns the
// recorder state and brings the subsystems up in order when it initialises and down in order
// when it closes.
#pragma once

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/timer.h>

#include "record/RecorderState.h"

class wxButton;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class CRecorderDlg : public wxDialog, public CRecorderState {
public:
    explicit CRecorderDlg(CWaveInDriver& driver, wxWindow* pParent = nullptr);
    ~CRecorderDlg() override;

    // Open and start, or stop and close, the capture device with the current state.
    void OpenCapture();
    void CloseCapture();

    // Configuration command: choose the capture device (refused while recording).
    void OnConfiguration();

    // Record/Stop (button 1000, Enter, and the close sequence when a recording runs).
    virtual void OnRecord();

    // Shows the recording state on the controls: button text, status line, format radios and
    // the record indicator. Called after every start and stop.
    void ShowRecordingState();

    // Sets the enabled state and the check of the format radios.
    void UpdateFormatRadios();

    // The dialogs through which the recording core talks to the user.
    bool AskYesNo(const char* text);     // Yes/No with a question icon; true for Yes
    void ShowMessage(const char* text);  // OK

    // Controls bound by number (the others are reached with FindWindow).
    wxButton* m_btnRecord = nullptr;
    wxTextCtrl* m_editPath = nullptr;
    wxStaticText* m_staticStatus = nullptr;
    wxStaticText* m_staticDuration = nullptr;
    wxStaticText* m_linkSite = nullptr;
    wxRadioButton* m_radioMp3 = nullptr;
    wxRadioButton* m_radioWav = nullptr;

    wxFont m_fontDuration;

protected:
    // Steps of the initialisation and of the closing that belong to other subsystems. Each
    // does the neutral thing until that subsystem is plugged in here.
    virtual void SetUpSiteLink();            // colours, URL and tooltip of link 1009
    virtual void LoadSettings() {}           // the stored settings into the state
    virtual void SaveSettings() {}           // the state into the stored settings
    virtual int LoadEncoder() { return 1; }  // 0 when the MP3 encoder library loaded
    virtual int InitEncoder(int /*nSampleRate*/, int /*nBitrate*/, int /*nChannels*/) {
        return 1;  // 0 when the encoder stream is ready
    }
    virtual bool IsEncoderReady() const { return false; }
    virtual void StartDisplayThread() {}
    virtual void StopDisplayThread() {}  // returns once the thread has ended

    // Runs the initialisation; false when the window cannot work (no memory for the blocks).
    virtual bool OnInitDialog();
    // The closing sequence; the one way the window ends.
    void OnClose(wxCloseEvent& event);

    // Registered as the capture callback until block processing is plugged in.
    static void ProcessBlock(void* pUser, int* pFrames);

    bool m_bClosed = false;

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

protected:
    // What the zones ask of the desktop. Tests replace them to see the request without it
    // taking effect (a real move grabs the pointer; a real popup waits for the user).
    virtual void PostCloseRequest();                      // handled later by OnClose
    virtual void PostMinimize();                          // iconify
    virtual void StartWindowMove(const wxPoint& screen);  // moves with the pointer
    // Shows menu at the pointer until the user chooses; the item's id, or wxID_NONE.
    virtual int TrackPopupMenu(wxMenu& menu);

private:
    void BindSkinInput();  // the window's own mouse events and those of its plain statics
    // ---- end of the skin ----

private:
    void CreateControls();
    void OnInitDialogEvent(wxInitDialogEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnCloseSignalTimer(wxTimerEvent& event);
    void OnRecordButton(wxCommandEvent& event);

    wxTimer m_closeSignalTimer;
};
