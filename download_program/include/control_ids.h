// Identifiers of the main dialog's controls, menu commands and timer. Every
// control carries its identifier in the widget property kControlIdProperty.
#pragma once

namespace qtlloader {

inline constexpr char kControlIdProperty[] = "controlId";
// Menu commands carry theirs in this property.
inline constexpr char kCommandIdProperty[] = "commandId";
// Controls without an identifier of their own (labels, group boxes).
inline constexpr int kNoControlId = -1;

inline constexpr int IDOK = 1;
inline constexpr int IDC_FILE_TYPE = 1004;
inline constexpr int IDC_DOWNLOAD = 1005;
inline constexpr int IDC_PROGRESS = 1006;
inline constexpr int IDC_FIRMWARE_VER = 1008;
inline constexpr int IDC_LOADER_VER = 1009;
inline constexpr int IDC_BOOTSTRAP_VER = 1011;
inline constexpr int IDC_FONT_FNT_VER = 1012;
inline constexpr int IDC_FPGA_VER = 1013;
inline constexpr int IDC_FONT_TBF_VER = 1014;
inline constexpr int IDC_CONNECT = 1016;
inline constexpr int IDC_PRINTER = 1017;
inline constexpr int IDC_PERCENT = 1019;
inline constexpr int IDC_MSR_VER = 1020;
inline constexpr int IDC_STATUS = 1021;
inline constexpr int IDC_INDICATOR = 1022;
inline constexpr int IDC_USB_VER = 1023;
inline constexpr int IDC_FILE_DISPLAY = 1025;
inline constexpr int IDC_RESULT = 1026;
// The signature of the chosen download file, under its name.
inline constexpr int IDC_SIGNATURE = 1027;

// Menu 132 and its commands, and the About entry.
inline constexpr int IDR_MAIN_MENU = 132;
inline constexpr int ID_READ_SETTING = 32772;
inline constexpr int ID_WRITE_SETTING = 32774;
inline constexpr int IDM_ABOUTBOX = 0x0010;

// The status display's timer.
inline constexpr int kStatusTimerId = 1;
inline constexpr char kTimerIdProperty[] = "timerId";

}  // namespace qtlloader
