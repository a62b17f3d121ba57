#include "app/splash_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

// The pictures are compiled into a static library: registering them here keeps the linker from
// dropping them. Q_INIT_RESOURCE has to be used outside any namespace.
static void InitTilvexResources() { Q_INIT_RESOURCE(tilvex); }

namespace tilvex {

bool CSplashWindow::s_enabled = false;
CSplashWindow* CSplashWindow::s_current = nullptr;
QString CSplashWindow::s_picturePath = QString::fromLatin1(CSplashWindow::kPicturePath);

void CSplashWindow::EnableSplash(bool enable) { s_enabled = enable; }

void CSplashWindow::ShowSplash(QWidget* owner) {
  if (!s_enabled || s_current != nullptr) return;
  [[maybe_unused]] static const bool registered = (InitTilvexResources(), true);
  QPixmap picture;
  if (!picture.load(s_picturePath)) return;

  // A child of the owner, so it stays above the main window and goes with it; otherwise it
  // deletes itself when hidden.
  auto* splash = new CSplashWindow(owner, picture);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    splash->move(area.x() + (area.width() - splash->width()) / 2,
                 area.y() + (area.height() - splash->height()) / 2);
  }
  splash->show();
  // Start-up keeps the event loop busy for a while: paint now, not when it gets round to it.
  splash->repaint();
  splash->m_hideTimer->start();
}

CSplashWindow::CSplashWindow(QWidget* owner, const QPixmap& picture)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint),
      m_picture(picture),
      m_owner(owner),
      m_hideTimer(new QTimer(this)) {
  s_current = this;
  // Keyboard focus stays with the main window underneath.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(m_picture.deviceIndependentSize().toSize());
  setCursor(Qt::ArrowCursor);
  m_hideTimer->setSingleShot(true);
  m_hideTimer->setInterval(kShowMs);
  connect(m_hideTimer, &QTimer::timeout, this, &CSplashWindow::HideSplash);
}

CSplashWindow::~CSplashWindow() {
  if (s_current == this) s_current = nullptr;
}

void CSplashWindow::HideSplash() {
  if (m_hiding) return;
  m_hiding = true;
  // Cleared now, not on deletion, so the very next event is no longer swallowed.
  if (s_current == this) s_current = nullptr;
  m_hideTimer->stop();
  hide();
  deleteLater();
  if (m_owner) m_owner->repaint();
}

void CSplashWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_picture);
}

bool CSplashWindow::FilterAppMessage(QObject* /*watched*/, QEvent* event) {
  if (s_current == nullptr || event == nullptr) return false;
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Claimed so that no shortcut runs on this key; the key press that follows hides the
      // splash and is swallowed.
      event->accept();
      return true;
    case QEvent::KeyPress:
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: {
      const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
      if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton) {
        return false;
      }
      break;
    }
    default:
      return false;
  }
  s_current->HideSplash();
  return true;
}

bool SplashEventFilter::eventFilter(QObject* watched, QEvent* event) {
  return CSplashWindow::FilterAppMessage(watched, event);
}

}  // namespace tilvex
