#pragma once

#include <filesystem>

namespace tarnwick::app {

// Where Qt may load plugins from. On Windows: the program's folder alone
// (its platforms\ and styles\ are there), never where QT_PLUGIN_PATH or
// QT_QPA_PLATFORM_PLUGIN_PATH point, as its DLLs come only from that folder
// and System32. Call before the application object exists (it loads the
// platform plugin), and again after it (it adds folders of its own).
// Elsewhere Qt's own folders stay: the dialog holds no rights there.
void LimitPluginFolders(const std::filesystem::path& executable);

}  // namespace tarnwick::app
