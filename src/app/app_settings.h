// Where the desktop program keeps what it remembers between runs (the recent-file list, the
// last folder of the file dialogs): QSettings under these names.
#pragma once

#include <QString>

namespace tilvex {

inline constexpr const char* kOrganisation = "Local AppWizard-Generated Applications";
inline constexpr const char* kApplication = "Tilvex";

// The folder the last file dialog ended in; empty before the first.
QString LastFolder();
// Remembers the folder of a file picked in a dialog.
void RememberFolderOf(const QString& file);

}  // namespace tilvex
