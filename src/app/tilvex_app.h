// The program's start: the command line, the recent-file list, the main window and the splash.
#pragma once

#include <QApplication>
#include <QStringList>
#include <memory>

#include "app/main_frame.h"

namespace tilvex {

// What the command line asks for.
struct CommandLine {
  bool showSplash = true;
  QString page;
};

// "/Embedding", "-automation" and the like turn the splash off, other options are passed over
// ("--version" is answered by main before there is an application), and the first argument not
// led by "/" or "-" is a page to open.
CommandLine ParseCommandLine(const QStringList& arguments);

class CTilvexApp {
 public:
  CTilvexApp();
  ~CTilvexApp();

  // Everything up to a shown main window. False when the program should end.
  bool InitInstance(const QStringList& arguments);
  void OnHelpAbout();

  CMainFrame* MainFrame() const { return m_frame.get(); }

 private:
  void SaveRecentFiles() const;

  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<QObject> m_splashFilter;
};

}  // namespace tilvex
