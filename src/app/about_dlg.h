#pragma once

#include <QDialog>
#include <vector>

namespace tarnwick::app {

// The About box: the icon, the product and its version, a notice and the
// release date. It has no behaviour of its own.
class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  QWidget* GetDlgItem(int id) const;

 private:
  std::vector<QWidget*> m_controls;
};

}  // namespace tarnwick::app
