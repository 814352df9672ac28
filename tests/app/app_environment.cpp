// The application object itself serves the whole test program, made when the
// tests run (not when ctest lists them, which may happen without any display).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "app/tarnwick_app.h"

namespace {

class AppEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      const QString dir = QDir::tempPath() + QStringLiteral("/tarnwick-app-test-xdg");
      QDir().mkpath(dir);
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
    }
    app_ = std::make_unique<tarnwick::app::CTarnwickApp>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "app_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<tarnwick::app::CTarnwickApp> app_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
