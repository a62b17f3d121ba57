// tilvex: the desktop program.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/tilvex_app.h"

int main(int argc, char** argv) {
  // Answered before any window system is needed.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "tilvex " << TILVEX_VERSION << '\n';
      return 0;
    }
  }
  QApplication application(argc, argv);
  tilvex::CTilvexApp app;
  if (!app.InitInstance(QApplication::arguments())) return 1;
  return QApplication::exec();
}
