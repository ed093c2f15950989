// Numbers of the window's resources and controls. Tests and the handlers refer to controls by
// these ids, so they never change.
#pragma once

// Dialog templates.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_RECORDER_DIALOG = 102;
constexpr int IDD_ENCODER_HELP = 129;
constexpr int IDD_CONFIG = 135;

// Icon, bitmaps, menus, string.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_CLOSE = 130;
constexpr int IDB_MINIMIZE = 131;
constexpr int IDB_LOGO = 132;
constexpr int IDR_MENU_METER = 133;
constexpr int IDR_MENU_LOGO = 134;
constexpr int IDS_ABOUTBOX = 101;

// Controls of the main window.
constexpr int IDC_RECORD = 1000;
constexpr int IDC_PATH = 1001;
constexpr int IDC_DURATION = 1003;
constexpr int IDC_RADIO_MP3 = 1004;
constexpr int IDC_RADIO_WAV = 1005;
constexpr int IDC_STATUS = 1006;
constexpr int IDC_ENCODER_HELP = 1007;
constexpr int IDC_LINK_SITE = 1009;
constexpr int IDC_SET_PATH = 1010;
constexpr int IDC_RADIO_FLAC = 1016;

// Controls of the Configuration dialog.
constexpr int IDC_DEVICES = 1011;
constexpr int IDC_PRERECORD = 1013;
constexpr int IDC_SECOND_INPUT = 1014;
constexpr int IDC_TWO_INPUTS = 1015;
constexpr int IDC_START_ON_SOUND = 1016;
constexpr int IDC_SOUND_LEVEL = 1017;
constexpr int IDC_RELEASE = 1018;
constexpr int IDC_START_AT = 1019;
constexpr int IDC_STOP_AFTER = 1020;
constexpr int IDC_SPLIT_EVERY = 1021;

// The links of the About box and of the encoder help.
constexpr int IDC_LINK_ABOUT = 1007;
constexpr int IDC_LINK_ENCODER = 1012;

// Menu commands.
constexpr int ID_CALIBRATE_DC_OFFSET = 32771;
constexpr int ID_RESET_CLIP = 32772;
constexpr int ID_MENU_CLOSE = 32773;
constexpr int ID_MENU_ABOUT = 32774;
constexpr int ID_CONFIGURATION = 32775;

// The maker's web site. The host is ours to choose; .example is reserved, so no stranger's site
// is ever opened until the real one is set here.
constexpr char kMakerSite[] = "http://quaverhound.example";
