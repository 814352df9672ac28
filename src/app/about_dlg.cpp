/*
 * Builds the About box from a fixed control template. The constructor creates the widgets with
 * ui::CreateDialogFromTemplate, keeps them in m_controls and connects the OK button to accept.
 * GetDlgItem finds a control by id in that list, so it works only after the constructor has filled
 * it.
 */
#include "app/about_dlg.h"

#include <QApplication>
#include <QPushButton>
#include <array>

#include "ui/dialog_template.h"
#include "ui/resource.h"

namespace tarnwick::app {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;

// Only the push button has an id of its own; the icon and all three texts share IDC_STATIC.
constexpr std::array<ControlTemplate, 5> kAboutControls{{
    // id, name, kind, text, x, y, cx, cy, style, accessible name
    {ui::IDC_STATIC, nullptr, ControlKind::StaticIcon, "", 11, 17, 18, 18, ui::kNoStyle, "Tarnwick"},
    {ui::IDC_STATIC, nullptr, ControlKind::StaticText, "Tarnwick 버전 1.20", 40, 10, 119, 8, ui::kNoStyle, nullptr},
    {ui::IDC_STATIC, nullptr, ControlKind::StaticText, "BOOTP server for network devices", 40, 25, 119, 8,
     ui::kNoStyle, nullptr},
    {ui::IDOK, "IDOK", ControlKind::PushButton, "확인", 178, 7, 50, 14, ui::kDefPushButton | ui::kTabStop, nullptr},
    {ui::IDC_STATIC, nullptr, ControlKind::StaticText, "Release Date: 25 Aug, 2014", 40, 40, 119, 8, ui::kNoStyle,
     nullptr},
}};

// Template IDD_ABOUTBOX.
const ui::DialogTemplate kAboutTemplate{"Tarnwick 정보", 235, 55, 9, ui::IDOK, kAboutControls};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  m_controls = ui::CreateDialogFromTemplate(*this, kAboutTemplate);
  setObjectName(QStringLiteral("IDD_ABOUTBOX"));
  setWindowIcon(QApplication::windowIcon());
  // This depends on the template having created IDOK, so it must follow CreateDialogFromTemplate.
  connect(qobject_cast<QPushButton*>(GetDlgItem(ui::IDOK)), &QPushButton::clicked, this, &QDialog::accept);
}

QWidget* CAboutDlg::GetDlgItem(int id) const { return ui::FindControl(m_controls, id); }

}  // namespace tarnwick::app
