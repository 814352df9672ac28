// The application object itself serves the whole test program, made when the
// tests run (not when ctest lists them, which may happen without any display).
#include <gtest/gtest.h>

#include <memory>

#include "app/tarnwick_app.h"
#include "private_runtime_dir.h"

namespace {

class AppEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    runtimeDir_ = std::make_unique<tarnwick::ui::testing::PrivateRuntimeDir>();
    dataHome_ = std::make_unique<tarnwick::ui::testing::PrivateDataHome>();
    app_ = std::make_unique<tarnwick::app::CTarnwickApp>(argc_, argv_);
  }
  void TearDown() override {
    app_.reset();
    runtimeDir_.reset();  // after the application that used it
    dataHome_.reset();
  }

 private:
  std::unique_ptr<tarnwick::ui::testing::PrivateRuntimeDir> runtimeDir_;
  std::unique_ptr<tarnwick::ui::testing::PrivateDataHome> dataHome_;
  int argc_ = 1;
  char name_[16] = "app_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<tarnwick::app::CTarnwickApp> app_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
