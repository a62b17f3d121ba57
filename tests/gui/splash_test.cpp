// The start-up splash on the offscreen platform: when it shows, what it looks like, and which
// input takes it away.

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/splash_window.h"

namespace tilvex {
namespace {

// Records which object received which event type, without stopping any.
class EventLog : public QObject {
 public:
  // Qt drops the filter when either object is destroyed, so a log on the stack needs no matching
  // removal.
  void Watch(QObject* target) { target->installEventFilter(this); }
  // Compares addresses without dereferencing them, so it may be asked about an object that has
  // since been deleted.
  bool Saw(const QObject* target, QEvent::Type type) const {
    return std::find(m_seen.begin(), m_seen.end(), std::pair(target, type)) != m_seen.end();
  }

 protected:
  // An application filter runs before the filters on the target itself. An event swallowed there
  // is therefore missing from a log set up with Watch, and Send relies on this.
  bool eventFilter(QObject* watched, QEvent* event) override {
    m_seen.emplace_back(watched, event->type());
    return false;
  }

 private:
  std::vector<std::pair<const QObject*, QEvent::Type>> m_seen;
};

// In input_data the values up to NonClientPress are expected to hide the splash and those from
// MouseMove on to leave it. A new value needs a case in Send and a row there.
enum class Input {
  KeyOnLineEdit,
  ModifierOnlyKey,
  ShortcutKey,
  KeyToPlainObject,
  LeftClickOnButton,
  LeftClickOnOtherWindow,
  RightClickOnOwner,
  MiddleClickOnOtherWindow,
  DoubleClick,
  NonClientPress,
  MouseMove,
  ButtonRelease,
  Wheel,
  KeyRelease,
  BackButtonPress,
};

// initTestCase checks the resource against this size, so the centring sums and the corner sample
// (255, 316) can rely on it.
constexpr QSize kPictureSize(256, 317);

// The buttons argument is the state after the event: a press includes its own button, a release no
// longer does. The same point serves as local and global position because these events are sent
// straight to a receiver, with no lookup by screen position.
QMouseEvent MouseAt(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
  return QMouseEvent(type, QPointF(5, 5), QPointF(5, 5), button, buttons, Qt::NoModifier);
}

}  // namespace
}  // namespace tilvex

// Has to stand at global scope, because it specialises a Qt template. Without it Input could not
// be a column type in input_data or be fetched in input.
Q_DECLARE_METATYPE(tilvex::Input)

namespace tilvex {

// Qt Test calls initTestCase once, then init and cleanup around every test function and every data
// row, so each row starts with new windows and zeroed counters. A slot ending in _data fills the
// table for the slot of the same name.
class SplashTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void nothingWhileDisabled();
  void onlyOneAtATime();
  void showsThePictureCentredAboveTheOwner();
  void timerHidesItAfterTenSeconds();
  void input_data();
  void input();
  void unreadablePictureGivesNoSplashAndNoMessage_data();
  void unreadablePictureGivesNoSplashAndNoMessage();
  void closingTheOwnerTakesTheSplashAlong();

 private:
  // Sends one kind of input; true when it reached the widget or object it was meant for.
  bool Send(Input input);

  std::unique_ptr<QWidget> m_owner;
  std::unique_ptr<QWidget> m_other;
  std::unique_ptr<QObject> m_plain;
  // The three raw pointers are children of m_owner and die with it. They dangle from
  // m_owner.reset() until the next init.
  QPushButton* m_button = nullptr;
  QLineEdit* m_edit = nullptr;
  QWidget* m_pad = nullptr;
  // Both counters only grow within a row. Send compares them with their values on entry, so it can
  // be called twice in a row.
  int m_clicks = 0;
  int m_shortcuts = 0;
};

void SplashTest::initTestCase() {
  // Installed once for the whole run: doing this in init would stack another filter on the
  // application for each row.
  qApp->installEventFilter(new SplashEventFilter(qApp));
  // An image that cannot be loaded has size 0 x 0, so a resource that was not linked in fails
  // here, and Qt Test then runs none of the test functions.
  QCOMPARE(QImage(CSplashWindow::kPicturePath).size(), kPictureSize);
}

void SplashTest::init() {
  // The path is static and the unreadable-picture test overwrites it, so it is put back before
  // each row.
  CSplashWindow::s_picturePath = QString::fromLatin1(CSplashWindow::kPicturePath);
  CSplashWindow::EnableSplash(true);
  m_clicks = m_shortcuts = 0;

  m_owner = std::make_unique<QWidget>();
  m_owner->resize(400, 300);
  m_button = new QPushButton("Button", m_owner.get());
  m_button->setGeometry(10, 10, 100, 30);
  connect(m_button, &QPushButton::clicked, this, [this] { ++m_clicks; });
  m_edit = new QLineEdit(m_owner.get());
  m_edit->setGeometry(10, 50, 100, 30);
  m_pad = new QWidget(m_owner.get());
  m_pad->setGeometry(10, 90, 100, 100);
  // Without tracking, moves with no button held go to application filters only.
  m_pad->setMouseTracking(true);
  auto* deleteAction = new QAction("Delete", m_owner.get());
  deleteAction->setShortcut(Qt::Key_Delete);
  m_owner->addAction(deleteAction);
  connect(deleteAction, &QAction::triggered, this, [this] { ++m_shortcuts; });
  m_owner->show();
  // The action's shortcut has the default window context and matches only while its window is
  // active.
  QApplication::setActiveWindow(m_owner.get());

  m_other = std::make_unique<QWidget>();
  m_other->setGeometry(450, 50, 200, 200);
  m_other->show();
  m_plain = std::make_unique<QObject>();
}

void SplashTest::cleanup() {
  m_owner.reset();
  m_other.reset();
  m_plain.reset();
  // Deletions requested with deleteLater wait for an event loop, and none runs here. Delivering
  // them now keeps leftovers out of the next row's count of top-level widgets.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CSplashWindow::EnableSplash(false);
  QCOMPARE(CSplashWindow::s_current, nullptr);
}

void SplashTest::nothingWhileDisabled() {
  CSplashWindow::EnableSplash(false);
  // The list includes hidden windows, so a splash that was created but not shown would also change
  // the count.
  const auto windowsBefore = QApplication::topLevelWidgets().size();
  CSplashWindow::ShowSplash(m_owner.get());
  QCOMPARE(CSplashWindow::s_current, nullptr);
  QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QVERIFY(!CSplashWindow::FilterAppMessage(m_edit, &key));

  // The same call now succeeds, which shows that the flag alone held it back above.
  CSplashWindow::EnableSplash(true);
  CSplashWindow::ShowSplash(m_owner.get());
  QVERIFY(CSplashWindow::s_current != nullptr);
  QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore + 1);
}

void SplashTest::onlyOneAtATime() {
  CSplashWindow::ShowSplash(m_owner.get());
  CSplashWindow* first = CSplashWindow::s_current;
  QVERIFY(first != nullptr);
  CSplashWindow::ShowSplash(m_owner.get());
  CSplashWindow::ShowSplash(m_other.get());
  QCOMPARE(CSplashWindow::s_current, first);
  const auto windows = QApplication::topLevelWidgets();
  // Counting by type also finds a second splash that s_current does not point to.
  QCOMPARE(std::count_if(windows.begin(), windows.end(),
                         [](QWidget* w) { return qobject_cast<CSplashWindow*>(w) != nullptr; }),
           1);
}

void SplashTest::showsThePictureCentredAboveTheOwner() {
  EventLog paints;
  // The splash does not exist yet and cannot be watched itself, so the log listens on the
  // application. It is removed right after the call, so later paints cannot count.
  qApp->installEventFilter(&paints);
  CSplashWindow::ShowSplash(m_owner.get());
  qApp->removeEventFilter(&paints);
  CSplashWindow* splash = CSplashWindow::s_current;
  QVERIFY(splash != nullptr);
  // Painted before ShowSplash returned, with no event loop turning.
  QVERIFY(paints.Saw(splash, QEvent::Paint));

  QVERIFY(splash->isWindow());
  QVERIFY(splash->isVisible());
  QCOMPARE(splash->parentWidget(), m_owner.get());
  QCOMPARE(splash->windowType(), Qt::SplashScreen);
  QVERIFY(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
  // cursor() reports an arrow even for a window that has no cursor of its own; the attribute shows
  // that one was really set.
  QVERIFY(splash->testAttribute(Qt::WA_SetCursor));
  QCOMPARE(splash->cursor().shape(), Qt::ArrowCursor);
  QCOMPARE(splash->size(), kPictureSize);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The centre is that of the screen's available area, not of the owner. For an area of 800 x 800
  // at the origin this gives (272, 241), the odd half pixel being dropped.
  const QPoint topLeft(area.x() + (area.width() - kPictureSize.width()) / 2,
                       area.y() + (area.height() - kPictureSize.height()) / 2);
  QCOMPARE(splash->geometry().topLeft(), topLeft);
  QCOMPARE(splash->frameGeometry().topLeft(), topLeft);

  // Both images are brought to one format, so a difference in storage or alpha channel cannot make
  // equal pictures compare unequal.
  const QImage shown = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage picture = QImage(CSplashWindow::kPicturePath).convertToFormat(QImage::Format_RGB32);
  // Corners, the sun where four tiles meet, a letter of the name, the gap between two tiles.
  for (const QPoint p :
       {QPoint(0, 0), QPoint(255, 316), QPoint(157, 68), QPoint(30, 215), QPoint(93, 60)}) {
    QCOMPARE(shown.pixel(p), picture.pixel(p));
  }
  // Guards the samples above: in a picture of a single colour they would prove little.
  QVERIFY(picture.pixel(157, 68) != picture.pixel(0, 0));
  QCOMPARE(shown, picture);
}

void SplashTest::timerHidesItAfterTenSeconds() {
  CSplashWindow::ShowSplash(m_owner.get());
  // QPointer turns null when the object is destroyed, which lets the test tell a hidden splash
  // from a deleted one.
  QPointer<CSplashWindow> splash = CSplashWindow::s_current;
  QVERIFY(splash);
  QTimer* timer = splash->HideTimer();
  QVERIFY(timer->isSingleShot());
  QCOMPARE(timer->interval(), 10000);
  QVERIFY(timer->isActive());

  EventLog paints;
  paints.Watch(m_owner.get());
  // What the event loop would deliver after ten seconds.
  QTimerEvent expiry(timer->timerId());
  // QTimer emits its timeout synchronously when the event carries its current id, so no ten
  // seconds pass. The id has to be read while the timer is active.
  QCoreApplication::sendEvent(timer, &expiry);
  QCOMPARE(CSplashWindow::s_current, nullptr);
  // Hiding takes effect at once but deletion is deferred: the object survives until the posted
  // deletion is delivered below.
  QVERIFY(splash);
  QVERIFY(!splash->isVisible());
  // The owner was repainted before sendEvent returned, with no event loop to do it later.
  QVERIFY(paints.Saw(m_owner.get(), QEvent::Paint));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(splash.isNull());
}

// Input counts as having arrived if its target logged the event or, for the line edit, the button
// and the shortcut, if its effect occurred. The log is new on each call, so a second call cannot
// succeed on what the first one recorded.
bool SplashTest::Send(Input input) {
  EventLog log;
  for (QObject* target : {static_cast<QObject*>(m_owner.get()), static_cast<QObject*>(m_pad),
                          static_cast<QObject*>(m_other.get()), m_plain.get()}) {
    log.Watch(target);
  }
  const int clicks = m_clicks;
  const int shortcuts = m_shortcuts;
  switch (input) {
    case Input::KeyOnLineEdit:
      // Text left by an earlier call would otherwise pass for this key having arrived.
      m_edit->clear();
      QTest::keyClick(m_edit, Qt::Key_A);
      return !m_edit->text().isEmpty();
    case Input::ModifierOnlyKey: {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
      QCoreApplication::sendEvent(m_pad, &press);
      return log.Saw(m_pad, QEvent::KeyPress);
    }
    case Input::ShortcutKey:
      // The platform may have handed activation to a window shown since.
      QApplication::setActiveWindow(m_owner.get());
      QTest::keyClick(m_pad, Qt::Key_Delete);
      // The counter is checked rather than the log, since a matched shortcut triggers the action
      // instead of giving m_pad a key press.
      return m_shortcuts > shortcuts;
    case Input::KeyToPlainObject: {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
      QCoreApplication::sendEvent(m_plain.get(), &press);
      return log.Saw(m_plain.get(), QEvent::KeyPress);
    }
    case Input::LeftClickOnButton:
      // A click needs both press and release on the button. If the press is swallowed, the release
      // alone leaves m_clicks unchanged.
      QTest::mouseClick(m_button, Qt::LeftButton);
      return m_clicks > clicks;
    case Input::LeftClickOnOtherWindow:
      QTest::mouseClick(m_other.get(), Qt::LeftButton);
      return log.Saw(m_other.get(), QEvent::MouseButtonPress);
    case Input::RightClickOnOwner:
      // The children end at x 110 and y 190, so this point belongs to the window itself.
      QTest::mouseClick(m_owner.get(), Qt::RightButton, {}, QPoint(350, 250));
      return log.Saw(m_owner.get(), QEvent::MouseButtonPress);
    case Input::MiddleClickOnOtherWindow:
      QTest::mouseClick(m_other.get(), Qt::MiddleButton);
      return log.Saw(m_other.get(), QEvent::MouseButtonPress);
    case Input::DoubleClick: {
      // Sent without the ordinary press that would precede it, so a hidden splash can only be due
      // to the double-click event.
      QMouseEvent press = MouseAt(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
      QCoreApplication::sendEvent(m_pad, &press);
      return log.Saw(m_pad, QEvent::MouseButtonDblClick);
    }
    case Input::NonClientPress: {
      QMouseEvent press =
          MouseAt(QEvent::NonClientAreaMouseButtonPress, Qt::LeftButton, Qt::LeftButton);
      QCoreApplication::sendEvent(m_owner.get(), &press);
      return log.Saw(m_owner.get(), QEvent::NonClientAreaMouseButtonPress);
    }
    case Input::MouseMove: {
      QMouseEvent move = MouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
      QCoreApplication::sendEvent(m_pad, &move);
      return log.Saw(m_pad, QEvent::MouseMove);
    }
    case Input::ButtonRelease: {
      QMouseEvent release = MouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
      QCoreApplication::sendEvent(m_pad, &release);
      return log.Saw(m_pad, QEvent::MouseButtonRelease);
    }
    case Input::Wheel: {
      // An angle delta of 120 is in eighths of a degree, that is 15 degrees, one step of a common
      // wheel.
      QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(m_pad, &wheel);
      return log.Saw(m_pad, QEvent::Wheel);
    }
    case Input::KeyRelease: {
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
      QCoreApplication::sendEvent(m_pad, &release);
      return log.Saw(m_pad, QEvent::KeyRelease);
    }
    case Input::BackButtonPress: {
      // The event type is the same as for a left press; only the button tells them apart.
      QMouseEvent press = MouseAt(QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton);
      QCoreApplication::sendEvent(m_pad, &press);
      return log.Saw(m_pad, QEvent::MouseButtonPress);
    }
  }
  // Every enumerator returns above, so only a value outside the enum gets here.
  return false;
}

void SplashTest::input_data() {
  QTest::addColumn<Input>("input");
  QTest::addColumn<bool>("hides");
  QTest::newRow("key press in a line edit") << Input::KeyOnLineEdit << true;
  QTest::newRow("modifier-only key press") << Input::ModifierOnlyKey << true;
  QTest::newRow("key that is a shortcut") << Input::ShortcutKey << true;
  QTest::newRow("key press to an object that is no widget") << Input::KeyToPlainObject << true;
  QTest::newRow("left click on a button of the owner") << Input::LeftClickOnButton << true;
  QTest::newRow("left click on another window") << Input::LeftClickOnOtherWindow << true;
  QTest::newRow("right click on the owner") << Input::RightClickOnOwner << true;
  QTest::newRow("middle click on another window") << Input::MiddleClickOnOtherWindow << true;
  QTest::newRow("double click") << Input::DoubleClick << true;
  QTest::newRow("press on the title bar") << Input::NonClientPress << true;
  QTest::newRow("mouse move") << Input::MouseMove << false;
  QTest::newRow("button release") << Input::ButtonRelease << false;
  QTest::newRow("wheel") << Input::Wheel << false;
  QTest::newRow("key release") << Input::KeyRelease << false;
  QTest::newRow("back-button press") << Input::BackButtonPress << false;
}

void SplashTest::input() {
  QFETCH(Input, input);
  QFETCH(bool, hides);
  CSplashWindow::ShowSplash(m_owner.get());
  QVERIFY(CSplashWindow::s_current != nullptr);

  // Send has to come before the check of s_current, because it is what may clear it.
  const bool reached = Send(input);
  QCOMPARE(CSplashWindow::s_current == nullptr, hides);
  // A press that takes the splash away does nothing else.
  QCOMPARE(reached, !hides);
  // Repeating the input shows that the splash stopped it the first time, not a fixture that could
  // never receive it. Rows that do not hide have already shown this.
  if (hides) QVERIFY2(Send(input), "with the splash gone the same input gets through");
}

void SplashTest::unreadablePictureGivesNoSplashAndNoMessage_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("missing resource") << ":/no-such-splash.png";
  QTest::newRow("missing file") << "/nonexistent/splash.png";
  QTest::newRow("not a picture") << QString();  // filled in with a text file
}

void SplashTest::unreadablePictureGivesNoSplashAndNoMessage() {
  QFETCH(QString, path);
  // Declared outside the branch because the file is deleted with this object and has to exist when
  // ShowSplash reads it.
  QTemporaryFile text;
  if (path.isEmpty()) {
    QVERIFY(text.open());
    text.write("no picture in here\n");
    text.close();
    path = text.fileName();
  }
  CSplashWindow::s_picturePath = path;
  // A modal message would run its own event loop: this closes it and so records it.
  QObject guard;
  bool sawModal = false;
  // A zero timer fires only when an event loop runs, and this test runs none itself. If the
  // callback is still pending at the end, destroying guard cancels it, so its reference to
  // sawModal is not used after the function returns.
  QTimer::singleShot(0, &guard, [&sawModal] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      sawModal = true;
      modal->close();
    }
  });
  const auto windowsBefore = QApplication::topLevelWidgets().size();

  CSplashWindow::ShowSplash(m_owner.get());
  QCOMPARE(CSplashWindow::s_current, nullptr);
  QVERIFY(!sawModal);
  const auto windows = QApplication::topLevelWidgets();
  // Also catches a message box that is not modal, which the timer would miss.
  QVERIFY(std::none_of(windows.begin(), windows.end(),
                       [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }));
  QCOMPARE(windows.size(), windowsBefore);
}

void SplashTest::closingTheOwnerTakesTheSplashAlong() {
  CSplashWindow::ShowSplash(m_owner.get());
  QPointer<CSplashWindow> splash = CSplashWindow::s_current;
  QVERIFY(splash);
  // Destroying a widget deletes its children at once, so the splash is gone here without any
  // deferred deletion being delivered. The reset in cleanup then finds an empty pointer and does
  // nothing.
  m_owner.reset();
  QVERIFY(splash.isNull());
  QCOMPARE(CSplashWindow::s_current, nullptr);
}

}  // namespace tilvex

// The generated main creates the QApplication before the test object runs, so qApp is valid in
// initTestCase.
QTEST_MAIN(tilvex::SplashTest)
#include "splash_test.moc"
