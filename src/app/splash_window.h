// The start-up splash: the picture ":/splash.png" in a frameless window centred on the primary
// screen, gone after ten seconds or at the first key or mouse-button press anywhere in the program.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;
class QPaintEvent;
class QTimer;

namespace tilvex {

class CSplashWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShowMs = 10000;
  static constexpr const char* kPicturePath = ":/splash.png";

  // Off until start-up turns it on, so a widget made in a test never shows a splash.
  static bool s_enabled;
  // The splash on screen, or null.
  static CSplashWindow* s_current;
  // Where the picture is loaded from; tests point it elsewhere.
  static QString s_picturePath;

  static void EnableSplash(bool enable);
  // Shows the splash above owner (which may be null), unless disabled, already up, or the picture
  // cannot be loaded: a missing splash is not worth a message.
  static void ShowSplash(QWidget* owner);
  // For an application-wide event filter: while a splash is up, a key press or a left, right or
  // middle button press to any object hides it and is consumed.
  static bool FilterAppMessage(QObject* watched, QEvent* event);

  ~CSplashWindow() override;

  // Hides at once and deletes later; the owner repaints where the splash was.
  void HideSplash();
  QTimer* HideTimer() const { return m_hideTimer; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CSplashWindow(QWidget* owner, const QPixmap& picture);

  QPixmap m_picture;
  QPointer<QWidget> m_owner;
  QTimer* m_hideTimer;
  bool m_hiding = false;
};

// FilterAppMessage as an event filter, for installing on the application object. Whoever
// installs it keeps it alive for as long as it is installed.
class SplashEventFilter : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tilvex
