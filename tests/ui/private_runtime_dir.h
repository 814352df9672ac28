#pragma once

// Qt wants an XDG_RUNTIME_DIR; a test program without one gets a directory
// of its own, owner-only as Qt requires, removed when the program ends.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <optional>

namespace tarnwick::ui::testing {

class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;  // the caller's, left alone
    dir_.emplace(QDir::tempPath() + QStringLiteral("/tarnwick-test-xdg-XXXXXX"));  // made with mode 0700
    if (!dir_->isValid()) {
      ADD_FAILURE() << "no temporary XDG_RUNTIME_DIR: " << dir_->errorString().toStdString();
      return;
    }
    qputenv("XDG_RUNTIME_DIR", dir_->path().toLocal8Bit());
  }
  ~PrivateRuntimeDir() {
    if (dir_) qunsetenv("XDG_RUNTIME_DIR");
  }
  PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
  PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

 private:
  std::optional<QTemporaryDir> dir_;
};

// The relation list and the history of a test program go to a folder of its
// own, never to the user's: XDG_DATA_HOME points there while the program runs.
class PrivateDataHome {
 public:
  PrivateDataHome() : previous_(qgetenv("XDG_DATA_HOME")) {
    if (!dir_.isValid()) {
      ADD_FAILURE() << "no temporary XDG_DATA_HOME: " << dir_.errorString().toStdString();
      return;
    }
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
  }
  ~PrivateDataHome() {
    if (previous_.isEmpty()) {
      qunsetenv("XDG_DATA_HOME");
    } else {
      qputenv("XDG_DATA_HOME", previous_);
    }
  }
  PrivateDataHome(const PrivateDataHome&) = delete;
  PrivateDataHome& operator=(const PrivateDataHome&) = delete;

 private:
  QByteArray previous_;
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/tarnwick-test-data-XXXXXX")};
};

}  // namespace tarnwick::ui::testing
