/*
 * Describes the main window as a dialog template: twenty-one controls, each with its id, object
 * name, kind, text, position, size, style and accessible name, listed in the order Tab visits
 * them. Labels carry IDC_STATIC and no object name. The inputs beside them reuse the label's text
 * as their accessible name, and the bare "R" refresh button is given a spelled-out one. The server
 * address field is disabled and has no Tab stop, while the client address, mask and gateway fields
 * take Tab stops. kMainDialogTemplate pairs the table with the window title and size.
 */
#include "ui/main_dialog_template.h"

#include <array>

#include "ui/resource.h"

namespace tarnwick::ui {

namespace {

// One style shared by all five push buttons in the table: the default-push look plus a Tab stop,
// so every button can be reached by Tab.
constexpr unsigned kButton = kDefPushButton | kTabStop;

// In Tab order. Positions and sizes in dialog units.
constexpr std::array<ControlTemplate, 21> kMainDialogControls{{
    // id, name, kind, text, x, y, cx, cy, style, accessible name
    {IDC_STATIC, nullptr, ControlKind::StaticText, "Server IP(PC):", 14, 10, 48, 8, kNoStyle, nullptr},
    {IDC_ADAPTER, "IDC_ADAPTER", ControlKind::DropDownList, "", 78, 8, 195, 50, kVScroll | kTabStop, "Server IP(PC):"},
    {IDC_REFRESH, "IDC_REFRESH", ControlKind::PushButton, "R", 275, 7, 24, 14, kButton, "Refresh adapters"},
    {IDC_SERVER_IP, "IDC_SERVER_IP", ControlKind::IpAddress, "", 78, 23, 100, 12, kDisabled, "Server IP"},
    {IDC_STATIC, nullptr, ControlKind::GroupBox, " Clients ", 7, 41, 297, 188, kNoStyle, nullptr},
    {IDC_STATIC, nullptr, ControlKind::StaticText, "Please select an item to write address", 14, 53, 120, 8, kNoStyle,
     nullptr},
    {IDC_CLEAR_LIST, "IDC_CLEAR_LIST", ControlKind::PushButton, "&Clear", 249, 49, 50, 14, kButton, nullptr},
    {IDC_CLIENT_LIST, "IDC_CLIENT_LIST", ControlKind::ReportList, "", 14, 65, 285, 93, kBorder | kTabStop, "Clients"},
    {IDC_STATIC, nullptr, ControlKind::StaticText, "Selected MAC:", 14, 169, 48, 8, kNoStyle, nullptr},
    {IDC_SELECTED_MAC, "IDC_SELECTED_MAC", ControlKind::Edit, "", 78, 167, 100, 12,
     kReadOnly | kBorder | kAutoHScroll | kTabStop, "Selected MAC:"},
    {IDC_WRITE, "IDC_WRITE", ControlKind::PushButton, "&Write", 185, 166, 50, 14, kButton, nullptr},
    {IDC_STATIC, nullptr, ControlKind::StaticText, "IP Address:", 14, 184, 61, 8, kNoStyle, nullptr},
    {IDC_CLIENT_IP, "IDC_CLIENT_IP", ControlKind::IpAddress, "", 78, 182, 100, 12, kTabStop, "IP Address:"},
    {IDC_STATIC, nullptr, ControlKind::StaticText, "Subnet Mask:", 14, 199, 60, 8, kNoStyle, nullptr},
    {IDC_SUBNET_MASK, "IDC_SUBNET_MASK", ControlKind::IpAddress, "", 78, 197, 100, 12, kTabStop, "Subnet Mask:"},
    {IDC_STATIC, nullptr, ControlKind::StaticText, "Gateway Address:", 14, 214, 60, 8, kNoStyle, nullptr},
    {IDC_GATEWAY, "IDC_GATEWAY", ControlKind::IpAddress, "", 78, 212, 100, 12, kTabStop, "Gateway Address:"},
    {IDC_STATIC, nullptr, ControlKind::GroupBox, "Message ", 7, 235, 297, 66, kNoStyle, nullptr},
    {IDC_MESSAGE, "IDC_MESSAGE", ControlKind::MultiLineEdit, "", 13, 246, 286, 35, kBorder | kAutoHScroll | kTabStop,
     "Message"},
    {IDOK, "IDOK", ControlKind::PushButton, "&Close", 254, 321, 50, 14, kButton, nullptr},
    {IDC_CLEAR_MESSAGE, "IDC_CLEAR_MESSAGE", ControlKind::PushButton, "C&lear", 249, 283, 50, 14, kButton, nullptr},
}};

}  // namespace

// No button is pressed by Enter from wherever the focus is (see keyPressEvent).
const DialogTemplate kMainDialogTemplate{"Tarnwick", 311, 342, 9, 0, kMainDialogControls};

}  // namespace tarnwick::ui
