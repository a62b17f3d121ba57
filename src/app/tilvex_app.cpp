/*
 * Starts the program and keeps the recent-file list across runs. ParseCommandLine turns the
 * arguments into a page and a splash choice; InitInstance builds the main window, connects its
 * signals, shows it and only then opens the page. The list is read from the settings before the
 * window exists, lives in the window from then on, and is written back when the window reports a
 * change and once more when the application object is destroyed.
 */
#include "app/tilvex_app.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <cstdio>

#include "about/about_dialog.h"
#include "app/app_settings.h"
#include "app/qt_text.h"
#include "app/splash_window.h"
#include "platform/fs.h"

namespace tilvex {

namespace {

constexpr const char* kRecentGroup = "Recent File List";

// For timing a start-up: with TILVEX_QUIT_AFTER_FIRST_PAINT set, the program ends as soon as
// the view has painted an opened page once, and says on standard error how long that took from
// the start of the open.
class QuitAfterFirstPaint : public QObject {
 public:
  QuitAfterFirstPaint(CStripView& view, QObject* parent) : QObject(parent), m_view(view) {}

  void OpenStarts() { m_sinceOpen.start(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && m_view.View().m_pageLoaded && !m_quitting) {
      m_quitting = true;
      // The timer is valid only if InitInstance opened a page from the command line; a page opened
      // later still ends the program, but without a time.
      if (m_sinceOpen.isValid()) {
        std::fprintf(stderr, "tilvex: open to first paint: %.1f ms\n",
                     static_cast<double>(m_sinceOpen.nsecsElapsed()) / 1e6);
      }
      // The zero timer waits for the event loop, so this paint is still delivered below;
      // m_quitting keeps further paints from reporting again.
      QTimer::singleShot(0, qApp, &QApplication::quit);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CStripView& m_view;
  QElapsedTimer m_sinceOpen;
  bool m_quitting = false;
};

RecentFileList LoadRecentFiles() {
  QSettings settings(kOrganisation, kApplication);
  settings.beginGroup(kRecentGroup);
  std::vector<std::string> paths;
  for (size_t i = 1; i <= kRecentFileCount; ++i) {
    // A missing key reads as an empty string, so the list is handed kRecentFileCount entries,
    // blanks included.
    paths.push_back(PathBytes(settings.value(QString("File%1").arg(i)).toString()));
  }
  return RecentFileList(std::move(paths));
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // A leading slash may also begin an absolute path, so it marks an option only with no second
    // slash and no file of that name: "/Embedding" is an option, "/home/a.html" a page.
    if (arg.startsWith('-') ||
        (arg.startsWith('/') && arg.indexOf('/', 1) < 0 && !QFile::exists(arg))) {
      const QString name = arg.mid(arg.startsWith("--") ? 2 : 1);
      if (name.compare("Embedding", Qt::CaseInsensitive) == 0 ||
          name.compare("Automation", Qt::CaseInsensitive) == 0) {
        line.showSplash = false;
      }
    } else if (line.page.isEmpty()) {
      line.page = arg;
    }
  }
  return line;
}

CTilvexApp::CTilvexApp() = default;

CTilvexApp::~CTilvexApp() { SaveRecentFiles(); }

bool CTilvexApp::InitInstance(const QStringList& arguments) {
  const CommandLine line = ParseCommandLine(arguments);
  CSplashWindow::EnableSplash(line.showSplash);
  QApplication::setApplicationName(kApplication);
  QApplication::setOrganizationName(kOrganisation);

  // The settings file lives in the folder that is current now, whatever the dialogs do later.
  m_frame = std::make_unique<CMainFrame>(CurrentDirectory(), LoadRecentFiles());
  QObject::connect(m_frame.get(), &CMainFrame::AboutRequested, [this] { OnHelpAbout(); });
  QObject::connect(m_frame.get(), &CMainFrame::RecentFilesChanged, [this] { SaveRecentFiles(); });
  m_splashFilter = std::make_unique<SplashEventFilter>();
  qApp->installEventFilter(m_splashFilter.get());
  CSplashWindow::ShowSplash(m_frame.get());

  QuitAfterFirstPaint* quitAfterFirstPaint = nullptr;
  if (qEnvironmentVariableIsSet("TILVEX_QUIT_AFTER_FIRST_PAINT")) {
    quitAfterFirstPaint = new QuitAfterFirstPaint(m_frame->StripView(), m_frame.get());
    m_frame->StripView().viewport()->installEventFilter(quitAfterFirstPaint);
  }
  m_frame->show();
  if (!line.page.isEmpty()) {
    if (quitAfterFirstPaint != nullptr) quitAfterFirstPaint->OpenStarts();
    m_frame->OpenPage(line.page);
  }
  return true;
}

void CTilvexApp::OnHelpAbout() {
  CAboutDialog dialog(m_frame.get());
  dialog.exec();
}

void CTilvexApp::SaveRecentFiles() const {
  // The destructor also comes here, possibly without InitInstance having made a window.
  if (!m_frame) return;
  QSettings settings(kOrganisation, kApplication);
  settings.beginGroup(kRecentGroup);
  const auto& paths = m_frame->RecentFiles().Paths();
  for (size_t i = 0; i < kRecentFileCount; ++i) {
    const QString key = QString("File%1").arg(i + 1);
    if (i < paths.size()) {
      settings.setValue(key, PathFromBytes(paths[i]));
    } else {
      // Clears entries left from a longer list: with two paths, File3 and up are removed.
      settings.remove(key);
    }
  }
}

}  // namespace tilvex
