#pragma once

// Identifiers of the dialogs, their controls, the icon, the strings and the
// window-menu command.

namespace tarnwick::ui {

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN_DIALOG = 102;

// The application icon.
inline constexpr int IDR_MAINFRAME = 128;

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr const char* kStrAboutBox = "Tarnwick 정보(&A)...";

// Window-menu command of the About entry.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
// Window-menu command that opens the relation list.
inline constexpr unsigned IDM_RELATIONS = 0x0020;
inline constexpr const char* kStrRelationList = "&Relation list...";
inline constexpr const char* kStrAddToRelationList = "Add to &relation list";
// Where the device takes its address at start-up (EtherNet/IP): the client
// list's and the relation list's row menus, and the offer after a Write.
inline constexpr const char* kStrKeepAddress = "&Keep this address on the device";
inline constexpr const char* kStrTakeByBootp = "Take the address by &BOOTP at start-up";
inline constexpr const char* kStrTakeByDhcp = "Take the address by &DHCP at start-up";
inline constexpr const char* kStrKeepOfferButton = "&Keep on the device";
// Window-menu command that opens the Write options.
inline constexpr unsigned IDM_WRITE_OPTIONS = 0x0030;
inline constexpr const char* kStrWriteOptions = "&Write options...";

// A control that takes no part in the logic.
inline constexpr int IDC_STATIC = -1;

// Controls.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_CLEAR_LIST = 3;
inline constexpr int IDC_WRITE = 4;
inline constexpr int IDC_CLEAR_MESSAGE = 5;
inline constexpr int IDC_REFRESH = 6;
inline constexpr int IDC_CLIENT_LIST = 1000;
inline constexpr int IDC_SERVER_IP = 1002;
inline constexpr int IDC_CLIENT_IP = 1004;
inline constexpr int IDC_SUBNET_MASK = 1005;
inline constexpr int IDC_GATEWAY = 1006;
inline constexpr int IDC_MESSAGE = 1008;
inline constexpr int IDC_SELECTED_MAC = 1009;
inline constexpr int IDC_ADAPTER = 1010;

}  // namespace tarnwick::ui
