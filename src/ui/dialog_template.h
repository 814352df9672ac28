#pragma once

#include <QFont>
#include <QRect>
#include <span>
#include <vector>

class QDialog;
class QWidget;

namespace tarnwick::ui {

// What a row of a dialog template creates.
enum class ControlKind {
  StaticText,     // left-aligned label
  GroupBox,       // frame with a caption; holds no controls of its own
  PushButton,
  DropDownList,   // combo box without typing, items in the order added
  IpAddress,      // four fields of 0 to 255
  ReportList,     // the client list
  Edit,           // single-line edit
  MultiLineEdit,  // multi-line edit
  StaticIcon,     // the application icon at its own size
};

// Properties of a control, combined with |.
enum ControlStyle : unsigned {
  kNoStyle = 0,
  kTabStop = 1u << 0,
  kDisabled = 1u << 1,
  kReadOnly = 1u << 2,
  kDefPushButton = 1u << 3,  // a focused button takes the Enter key
  kBorder = 1u << 4,
  kVScroll = 1u << 5,
  kAutoHScroll = 1u << 6,  // scrolls sideways instead of wrapping
};

// One control of a template; position and size in dialog units.
struct ControlTemplate {
  int id;
  const char* idName;  // object name, for tests and UI automation; null for IDC_STATIC
  ControlKind kind;
  const char* text;
  int x, y, cx, cy;
  unsigned style;
  const char* accessibleName;  // null: the text without its mnemonic marker
};

struct DialogTemplate {
  const char* caption;
  int cx, cy;     // client size in dialog units
  int pointSize;  // of the system's UI font
  int defaultId;  // the button Enter presses wherever the focus is; 0 for none
  std::span<const ControlTemplate> controls;
};

// The system's UI font at the template's size.
QFont DialogFont(int pointSize);

// Dialog units of a font: a quarter of its average character width
// horizontally, an eighth of its height vertically.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }
  int X(int du) const;
  int Y(int du) const;
  // Each of x, y, width and height converted on its own, as the window system does.
  QRect Map(int x, int y, int cx, int cy) const;

 private:
  int baseX_;
  int baseY_;
};

// Sets the dialog's caption, font, fixed client size and frame from the
// template, then creates its controls as direct children in template order
// (which is also the Tab order). Returns one widget per template row.
std::vector<QWidget*> CreateDialogFromTemplate(QDialog& dialog, const DialogTemplate& tmpl);

// The control of that identifier among those created, or null.
QWidget* FindControl(std::span<QWidget* const> controls, int id);

}  // namespace tarnwick::ui
