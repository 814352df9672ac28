#pragma once

#include "ui/dialog_template.h"

namespace tarnwick::ui {

// Template IDD_MAIN_DIALOG: the main window.
extern const DialogTemplate kMainDialogTemplate;

}  // namespace tarnwick::ui
