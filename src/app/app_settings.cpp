/*
 * Keeps one folder path in QSettings between runs, stored as the absolute directory of a given
 * file and read back as text.
 */
#include "app/app_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace tilvex {

namespace {

constexpr const char* kLastFolderKey = "Settings/Last Folder";

}  // namespace

QString LastFolder() {
  return QSettings(kOrganisation, kApplication).value(kLastFolderKey).toString();
}

void RememberFolderOf(const QString& file) {
  QSettings(kOrganisation, kApplication).setValue(kLastFolderKey, QFileInfo(file).absolutePath());
}

}  // namespace tilvex
