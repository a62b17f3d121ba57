// The main window driven with real key and mouse events on the offscreen platform.
#include "app/main_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/app_settings.h"
#include "app/columns_dialog.h"
#include "app/option_dialog.h"
#include "app/tilvex_app.h"
#include "test_support.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"
#include "view/zoom.h"

using namespace tilvex;

namespace {

// Answers the next modal dialog once it is up: the dialogs run their own event loops.
void WhenModal(std::function<void(QWidget*)> answer) {
  // Has to be called before the command that opens the dialog, since that command does not return
  // until the dialog is closed. The timer runs inside the dialog's own event loop. It goes on
  // polling until some dialog is modal, so each call needs one dialog to answer.
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before the answer runs: the answer may start an event loop of its own, and a timer
      // still running would answer a second time there.
      poll->stop();
      // Deleting the timer at once would destroy the function object that is being executed, so
      // deletion waits for the event loop.
      poll->deleteLater();
      answer(modal);
    }
  });
  poll->start();
}

void AcceptFile(const QString& path) {
  WhenModal([path](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QVERIFY(dialog);
    dialog->selectFile(path);
    // QFileDialog makes accept() protected, but it is public in QDialog and virtual, so the call
    // through the base class still runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  });
}

void PressButton(const QString& text) {
  WhenModal([text](QWidget* w) {
    for (auto* button : w->findChildren<QAbstractButton*>()) {
      // Button texts carry a mnemonic mark, so "&Yes" is matched as "Yes".
      if (button->text().remove('&') == text) {
        button->click();
        return;
      }
    }
    QFAIL(qPrintable("no button " + text));
  });
}

// Turns a menu into a list that can be compared in one step. Separators become "-", hidden entries
// are left out, and a disabled entry gets " (grey)" after its text, which still contains the tab
// and the key.
QStringList MenuItems(QMenu* menu) {
  QStringList items;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      items << "-";
    } else if (action->isVisible()) {
      items << action->text() + (action->isEnabled() ? "" : " (grey)");
    }
  }
  return items;
}

// Types the count into the columns dialog, then dismisses the reminder that follows.
void AnswerColumns(const QString& count) {
  WhenModal([count](QWidget* w) {
    auto* dialog = qobject_cast<CColumnsDialog*>(w);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), "Tilvex");
    QCOMPARE(dialog->Combo()->currentText(), "1");
    QCOMPARE(dialog->Combo()->count(), 5);
    dialog->Combo()->setEditText(count);
    // Queued before Return is pressed, because that key closes this dialog and the reminder comes
    // up straight after, while the command is still running.
    PressButton("OK");
    QTest::keyClick(dialog, Qt::Key_Return);
  });
}

QRgb TilePixel(int index, int x, int y) {
  // PixelValue packs a pixel as 0xRRGGBB: 0x102030 becomes qRgb(16, 32, 48), with full alpha, as
  // grabbed images give it.
  const uint32_t v = g_tiles[static_cast<size_t>(index)].PixelValue(x, y);
  return qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

}  // namespace

// Qt Test calls initTestCase once, and init and cleanup around each test. The tiles, the selection
// and the assembled picture are globals shared with the program, so each test has to start from a
// reset store.
class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  // What the program remembers goes to a scratch folder, not to the user's settings.
  void initTestCase() {
    // Held in a member so that the folder lasts for the whole run, while the page folder below is
    // replaced for each test.
    m_settingsDir = std::make_unique<test::TempDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(m_settingsDir->path().string()));
  }

  void init() {
    // The scratch settings outlive a single test; without clearing them, the recent files and last
    // folder of one test would show up in the next.
    QSettings(kOrganisation, kApplication).clear();
    ResetTileStore();
    m_dir = std::make_unique<test::TempDir>();
    // Works on a copy because opening a page writes its segments to a folder beside it.
    std::filesystem::copy_file(TILVEX_DEMO_PAGE, *m_dir / "demo.obml");
    m_frame = std::make_unique<CMainFrame>(m_dir->path().string(), RecentFileList{});
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
  }

  void cleanup() {
    // The window goes first, while its folder and the tiles it shows still exist.
    m_frame.reset();
    m_dir.reset();
    ResetTileStore();
  }

  void menusAreTheTable() {
    QList<QMenu*> menus;
    for (QAction* a : m_frame->menuBar()->actions()) menus << a->menu();
    QCOMPARE(menus.size(), 5);
    QCOMPARE(menus[0]->title(), "&File");
    // The state with no page open: commands that need images or a selection are grey, while New,
    // Open and Save are not.
    QCOMPARE(MenuItems(menus[0]),
             (QStringList{"&New\tCtrl+N", "&Open...\tCtrl+O", "&Save\tCtrl+S",
                          "Save &All Images... (grey)", "-", "Recent File (grey)", "-", "E&xit"}));
    QCOMPARE(menus[1]->title(), "&Edit");
    QCOMPARE(MenuItems(menus[1]),
             (QStringList{"Delete &Selected\tDel (grey)", "Delete &Back\tBkSpace (grey)", "-",
                          "Make First\tCtrl+A (grey)"}));
    QCOMPARE(menus[2]->title(), "&Process");
    QCOMPARE(
        MenuItems(menus[2]),
        (QStringList{"&Start auto attach\tCtrl+Z (grey)", "&Continue Attaching\tCtrl+X (grey)",
                     "&Assemble Automatically\tCtrl+G (grey)", "-", "&Detach All\tCtrl+D (grey)"}));
    QCOMPARE(menus[3]->title(), "&View");
    QCOMPARE(MenuItems(menus[3]),
             (QStringList{"&Toolbar", "&Status Bar", "-", "Zoom &In\tCtrl++", "Zoom &Out\tCtrl+-",
                          "&Actual Size\tCtrl+0", "&Fit to Window\tF", "-", "S&ettings"}));
    QCOMPARE(menus[4]->title(), "&Help");
    QCOMPARE(MenuItems(menus[4]), QStringList{"&About Tilvex..."});
  }

  void acceleratorsAndPrompts() {
    const struct {
      uint32_t id;
      QKeySequence keys;
      QString prompt;
      QString tip;
    } table[] = {
        {ID_MAKE_FIRST, QKeySequence("Ctrl+A"), "Make selected image first", "Make First"},
        {ID_DETACH_ALL, QKeySequence("Ctrl+D"), "Detaching Images", "Detach All"},
        {ID_FILE_NEW, QKeySequence("Ctrl+N"), "Create a new document", "New"},
        {ID_FILE_OPEN, QKeySequence("Ctrl+O"), "Open an existing document", "Open"},
        {ID_FILE_SAVE, QKeySequence("Ctrl+S"), "Save the active document", "Save"},
        {ID_CONTINUE_ATTACHING, QKeySequence("Ctrl+X"), "Continue Attaching process",
         "Continue Attaching "},
        {ID_START_AUTO_ATTACH, QKeySequence("Ctrl+Z"), "Attach first row", "Start auto attach"},
        {ID_ASSEMBLE_AUTOMATICALLY, QKeySequence("Ctrl+G"),
         "Find the pictures of the page and assemble the largest; again for the next one",
         "Assemble Automatically"},
        {ID_DELETE_SELECTED, QKeySequence(), "Delete selected image", "Delete Selected "},
        {ID_DELETE_BACK, QKeySequence(), "Delete image before selected", "Delete Back"},
        {ID_VIEW_ZOOM_IN, QKeySequence("Ctrl++"), "Show the pictures larger", "Zoom In"},
        {ID_VIEW_ZOOM_OUT, QKeySequence("Ctrl+-"), "Show the pictures smaller", "Zoom Out"},
        {ID_VIEW_ACTUAL_SIZE, QKeySequence("Ctrl+0"), "Show the pictures at 100%", "Actual Size"},
        {ID_VIEW_FIT_TO_WINDOW, QKeySequence("F"), "Show the whole strip or picture in the window",
         "Fit to Window"},
    };
    for (const auto& row : table) {
      QAction* action = m_frame->Action(row.id);
      QVERIFY(action);
      // The two delete commands have an empty sequence here: their menu texts name Del and
      // BkSpace, but the actions carry no shortcut.
      QCOMPARE(action->shortcut(), row.keys);
      QCOMPARE(action->statusTip(), row.prompt);
      QCOMPARE(action->toolTip(), row.tip);
    }
    QCOMPARE(m_frame->MessagePane()->text(), "Ready");
    // Resting on a command shows its prompt in the message pane; leaving it clears the prompt.
    QAction* open = m_frame->Action(ID_FILE_OPEN);
    // Sends the window the same status tip event that hovering over a menu entry would.
    QVERIFY(open->showStatusText(m_frame.get()));
    QCOMPARE(m_frame->statusBar()->currentMessage(), "Open an existing document");
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(m_frame.get(), &leave);
    QCOMPARE(m_frame->statusBar()->currentMessage(), QString());
    // QStatusBar hides its ordinary widgets while a temporary message is shown, so the pane has to
    // be back once the tip is cleared.
    QVERIFY(m_frame->MessagePane()->isVisible());
    // Ctrl+= is there so that zooming in also works without Shift on keyboards where + and = share
    // a key.
    QCOMPARE(m_frame->Action(ID_VIEW_ZOOM_IN)->shortcuts(),
             (QList<QKeySequence>{QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")}));
    QCOMPARE(m_frame->ZoomPane()->text(), "100%");
    for (const char* pane : {"CAP", "NUM", "SCRL"}) {
      // These panes are found by object name, not by their text.
      QVERIFY(m_frame->statusBar()->findChild<QLabel*>(pane));
    }
  }

  void toolbarOrder() {
    QStringList order;
    for (QAction* a : m_frame->ToolBar()->actions())
      order << (a->isSeparator() ? "-" : a->toolTip());
    QCOMPARE(order, (QStringList{"New", "Open", "Save", "-", "Delete Selected ", "Delete Back",
                                 "Make First", "-", "Start auto attach", "Continue Attaching ",
                                 "Assemble Automatically", "Detach All"}));
    QVERIFY(m_frame->ToolBar()->isMovable());
    QVERIFY(m_frame->ToolBar()->isFloatable());
    QCOMPARE(m_frame->ToolBar()->allowedAreas(), Qt::AllToolBarAreas);
    for (QAction* a : m_frame->ToolBar()->actions())
      QVERIFY(a->isSeparator() || !a->icon().isNull());
  }

  void barsShowAndHideTicked() {
    QAction* toolbar = m_frame->Action(ID_VIEW_TOOLBAR);
    QAction* status = m_frame->Action(ID_VIEW_STATUS_BAR);
    QVERIFY(toolbar->isChecked() && status->isChecked());
    toolbar->trigger();
    // isHidden() tells whether the bar itself was hidden, whatever the state of the window around
    // it.
    QVERIFY(m_frame->ToolBar()->isHidden());
    QVERIFY(!toolbar->isChecked());
    status->trigger();
    QVERIFY(m_frame->statusBar()->isHidden());
    QVERIFY(!status->isChecked());
    toolbar->trigger();
    status->trigger();
    QVERIFY(!m_frame->ToolBar()->isHidden() && toolbar->isChecked());
    QVERIFY(!m_frame->statusBar()->isHidden() && status->isChecked());
  }

  void wholeFlow() {
    CStripView& view = m_frame->StripView();
    auto enabled = [&](uint32_t id) { return m_frame->Action(id)->isEnabled(); };
    QCOMPARE(m_frame->windowTitle(), "Untitled - Tilvex");
    QVERIFY(!enabled(ID_START_AUTO_ATTACH) && !enabled(ID_CONTINUE_ATTACHING));

    // Open through the menu's accelerator and the file dialog.
    AcceptFile(QString::fromStdString(*m_dir / "demo.obml"));
    Accelerator(Qt::Key_O);
    QCOMPARE(g_tileCount, 12);
    QCOMPARE(m_frame->windowTitle(), "demo.obml - Tilvex");
    QVERIFY(enabled(ID_START_AUTO_ATTACH) && enabled(ID_DETACH_ALL));
    QVERIFY(!enabled(ID_CONTINUE_ATTACHING) && !enabled(ID_MAKE_FIRST));
    // Twelve tiles of 160 x 120 in one row: 12 * 160 = 1920.
    QCOMPARE(view.ScrollSize(), (Size{1920, 120}));
    QImage shown = view.viewport()->grab().toImage();
    QCOMPARE(shown.pixel(10, 10), TilePixel(0, 10, 10));
    // Tile 1 covers x 160 to 319, so x 170 on screen is its own x 10.
    QCOMPARE(shown.pixel(170, 10), TilePixel(1, 10, 10));
    QCOMPARE(m_frame->RecentFiles().Paths().size(), size_t{1});

    // A click selects: the picture shows as its negative and Make First wakes up.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(170, 10));
    QCOMPARE(g_selected, 1);
    QVERIFY(enabled(ID_MAKE_FIRST) && enabled(ID_DELETE_SELECTED) && enabled(ID_DELETE_BACK));
    shown = view.viewport()->grab().toImage();
    QCOMPARE(shown.pixel(170, 10),
             qRgb(255 - qRed(TilePixel(1, 10, 10)), 255 - qGreen(TilePixel(1, 10, 10)),
                  255 - qBlue(TilePixel(1, 10, 10))));
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(170, 10));
    QCOMPARE(g_selected, -1);

    // Start auto attach with 4 columns, then the reminder.
    AnswerColumns("4");
    Accelerator(Qt::Key_Z);
    // The column count is kept in the view when the first row is made; Continue Attaching uses it
    // to lay out the rest.
    QCOMPARE(view.View().m_columnCount, 4);
    QVERIFY(enabled(ID_CONTINUE_ATTACHING));
    QVERIFY(!enabled(ID_MAKE_FIRST));

    Accelerator(Qt::Key_X);
    QVERIFY(!enabled(ID_CONTINUE_ATTACHING));
    // Four columns and three rows of 160 x 120 give 640 x 360, and the scroll area is 20 larger
    // each way. The assembled picture itself is 640 wide, without that margin.
    QCOMPARE(view.ScrollSize(), (Size{660, 380}));
    QCOMPARE(g_assembledImage.Width(), 640);
    shown = view.viewport()->grab().toImage();
    // y 130 lies 10 pixels into the second row, whose first place holds tile 4 when there are four
    // columns.
    QCOMPARE(shown.pixel(10, 130), TilePixel(4, 10, 10));  // the grid is drawn

    // A grid exchange of two tiles of one size: the pictures trade places, and so they do in
    // the picture that Save writes.
    const QRgb first = shown.pixel(10, 10);
    const QRgb below = shown.pixel(10, 130);
    // If the two tiles had the same colour here, an exchange could not be told from no exchange.
    QVERIFY(first != below);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, 130));
    shown = view.viewport()->grab().toImage();
    QCOMPARE(shown.pixel(10, 130), first);
    QCOMPARE(shown.pixel(10, 10), below);
    // Grabbed pixels have alpha in the top byte and PixelValue has none, so it is masked off
    // before comparing.
    QCOMPARE(g_assembledImage.PixelValue(10, 130), first & 0xFFFFFF);

    // Save through Ctrl+S and the save dialog.
    const QString out = QString::fromStdString(*m_dir / "picture.png");
    AcceptFile(out);
    Accelerator(Qt::Key_S);
    QVERIFY(QFile::exists(out));

    // Detach All answered Yes.
    PressButton("Yes");
    Accelerator(Qt::Key_D);
    QVERIFY(!g_assembledImage.IsValid());
    QCOMPARE(view.ScrollSize(), (Size{1920, 120}));

    Accelerator(Qt::Key_N);
    QCOMPARE(m_frame->windowTitle(), "Untitled - Tilvex");
    QVERIFY(!enabled(ID_START_AUTO_ATTACH));
    shown = view.viewport()->grab().toImage();
    // With no page open the view shows its plain background colour.
    QCOMPARE(shown.pixel(10, 10), view.viewport()->palette().color(QPalette::Base).rgb());
  }

  // The segment folder "demo" stands beside the page: the offered name must not select it.
  void enterInTheSaveDialogSavesTheOfferedJpeg() {
    AcceptFile(QString::fromStdString(*m_dir / "demo.obml"));
    Accelerator(Qt::Key_O);
    // Shows that the premise holds: opening demo.obml made a folder with the page's bare name,
    // right where the save dialog starts.
    QVERIFY(std::filesystem::is_directory(*m_dir / "demo"));
    AnswerColumns("4");
    Accelerator(Qt::Key_Z);
    Accelerator(Qt::Key_X);
    QVERIFY(g_assembledImage.IsValid());

    QString offered;
    // Capturing offered by reference is sound because Accelerator returns only when the dialog has
    // closed, so the variable outlives the answer.
    WhenModal([&offered](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      // The object name of the name field in Qt's own file dialog. Return is sent to it without
      // touching the text, so whatever was offered is what gets saved.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(name);
      offered = name->text();
      QTest::keyClick(name, Qt::Key_Return);
    });
    Accelerator(Qt::Key_S);
    QCOMPARE(offered, "demo.jpg");
    // Had the offered name selected the folder, Return would have entered it and left the dialog
    // open.
    QVERIFY(!QApplication::activeModalWidget());
    TileImage saved;
    QVERIFY(saved.LoadFromFile(*m_dir / "demo.jpg"));
    QCOMPARE(saved.Width(), g_assembledImage.Width());
  }

  void centredAndClosedWithoutQuestions() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred to within the window frame's own margins, which the window system adds.
    const QPoint offCentre = m_frame->frameGeometry().center() - screen.center();
    QVERIFY2(offCentre.manhattanLength() <= 6,
             qPrintable(QString("%1,%2 off centre").arg(offCentre.x()).arg(offCentre.y())));
    AcceptFile(QString::fromStdString(*m_dir / "demo.obml"));
    Accelerator(Qt::Key_O);
    // Exits with a page loaded: the window must close straight away with no dialog asking
    // anything.
    m_frame->Action(ID_APP_EXIT)->trigger();
    QVERIFY(!m_frame->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
  }

  void scrollStepsAreTenthsOfTheStrip() {
    AcceptFile(QString::fromStdString(*m_dir / "demo.obml"));
    Accelerator(Qt::Key_O);
    const QScrollBar* bar = m_frame->StripView().horizontalScrollBar();
    // The steps come from the strip's width, not the window's: 192 per page and, rounded down from
    // 19.2, 19 per line.
    QCOMPARE(bar->pageStep(), 1920 / 10);
    QCOMPARE(bar->singleStep(), 1920 / 100);
    QCOMPARE(bar->maximum(), 1920 - m_frame->StripView().viewport()->width());
  }

  void disabledCommandsDoNotRun() {
    // Without a page the action is disabled, so its shortcut must not open the columns dialog or
    // set a column count.
    Accelerator(Qt::Key_Z);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_frame->StripView().View().m_columnCount, 0);
  }

  void optionDialogWritesOnlyOnOk() {
    const std::string file = *m_dir / "setting.dat";
    WhenModal([](QWidget* w) {
      auto* dialog = qobject_cast<COptionDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), "Option");
      // Changes the box before pressing Cancel, so the test shows that a changed option is dropped
      // and not merely that nothing was changed.
      dialog->DeleteTempFilesBox()->setChecked(true);
      for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Cancel") button->click();
      }
    });
    m_frame->Action(ID_SETTINGS)->trigger();
    QVERIFY(!std::filesystem::exists(file));
    QCOMPARE(m_frame->StripView().View().m_deleteTempFiles, 0);

    WhenModal([](QWidget* w) {
      auto* dialog = qobject_cast<COptionDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->SkipFirstRowMessageBox()->text(),
               "Don't show message after creating first row");
      QCOMPARE(dialog->DeleteTempFilesBox()->text(), "Delete temprary files after  loading images");
      QTest::mouseClick(dialog->DeleteTempFilesBox(), Qt::LeftButton);
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    m_frame->Action(ID_SETTINGS)->trigger();
    // One byte per option. The 1 belongs to the box just ticked, and the 0 to the one left alone.
    QCOMPARE(test::ReadFile(file), (std::vector<uint8_t>{0, 1}));
    QCOMPARE(m_frame->StripView().View().m_deleteTempFiles, 1);
  }

  void dropsAndRecentFilesOpenPages() {
    const QString page = QString::fromStdString(*m_dir / "demo.obml");
    m_frame->OpenPage(page);
    QCOMPARE(g_tileCount, 12);
    QCOMPARE(m_frame->windowTitle(), "demo.obml - Tilvex");
    const QStringList items = MenuItems(m_frame->FileMenu());
    // The entry has a number with a mnemonic in front and may have a shortened path, so only its
    // start and its end are matched.
    QCOMPARE(items.filter(QRegularExpression("^&1 .*demo\\.obml$")).size(), 1);
    QVERIFY(!items.contains("Recent File (grey)"));
  }

  void droppedPageOpens() {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(*m_dir / "demo.obml"))});
    // Follows the order of a real drop: the window must accept the drag on entry before a drop
    // would be sent at all.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(m_frame.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(m_frame.get(), &drop);
    QCOMPARE(g_tileCount, 12);
    QCOMPARE(m_frame->windowTitle(), "demo.obml - Tilvex");

    QMimeData other;
    other.setUrls({QUrl::fromLocalFile("/tmp/picture.png")});
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &other, Qt::LeftButton, {});
    // Clears the flag first, so that an accepted event afterwards could only be the window's
    // doing.
    refused.ignore();
    QApplication::sendEvent(m_frame.get(), &refused);
    QVERIFY(!refused.isAccepted());
  }

  void zoomKeysAndWheel() {
    CStripView& view = m_frame->StripView();
    m_frame->OpenPage(QString::fromStdString(*m_dir / "demo.obml"));  // a strip of 1920 x 120
    // The room without scroll bars, as a fitted strip needs none. The present viewport may be
    // smaller because a bar is showing.
    const QSize room = view.maximumViewportSize();
    const double fit = FitZoom({1920, 120}, {room.width(), room.height()});
    QVERIFY(fit < 1.0);
    // The rows depend on their order, as each key acts on the zoom left by the one before: 1 to
    // 1.5 to 2, back to 1.5, set to 1, then down to 2/3 and finally to the fitted size.
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      double zoom;
      QString text;
    } table[] = {
        {Qt::Key_Equal, Qt::ControlModifier, 1.5, "150%"},
        {Qt::Key_Plus, Qt::ControlModifier, 2.0, "200%"},
        {Qt::Key_Minus, Qt::ControlModifier, 1.5, "150%"},
        {Qt::Key_0, Qt::ControlModifier, 1.0, "100%"},
        {Qt::Key_Minus, Qt::ControlModifier, 2.0 / 3, "67%"},
        {Qt::Key_F, Qt::NoModifier, fit, QString::fromStdString(ZoomText(fit))},
    };
    for (const auto& row : table) {
      m_frame->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
      QTest::keyClick(m_frame.get(), row.key, row.modifiers);
      QCOMPARE(m_frame->ZoomPane()->text(), row.text);
      // What can be scrolled is the scaled width less the visible part, and not below zero. At
      // 150% the strip is 2880 wide; when fitted it is no wider than the viewport and the range is
      // 0.
      QCOMPARE(view.horizontalScrollBar()->maximum(),
               std::max(0, ScaleCoordinate(1920, row.zoom) - view.viewport()->width()));
    }
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);  // fitted: the whole strip in sight

    // Ctrl+wheel zooms in around the pointer: what was under it stays under it, across; the
    // strip is not tall enough to scroll, so it stays at the top.
    const QPoint at(300, 40);
    // The picture point under the pointer before zooming; the same conversion after the wheel
    // turns must give the same x.
    const Point before = view.View().ClientToPicture({at.x(), at.y()});
    for (int notch = 0; notch < 4; ++notch) {
      // An angle delta of 120 is one notch of an ordinary wheel. Four are sent, so that small
      // shifts would add up and show.
      QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view.viewport(), &wheel);
    }
    QVERIFY(view.View().ZoomFactor() > fit);
    QCOMPARE(m_frame->ZoomPane()->text(),
             QString::fromStdString(ZoomText(view.View().ZoomFactor())));
    const Point after = view.View().ClientToPicture({at.x(), at.y()});
    // Screen and picture positions are whole pixels, so rounding may move the point by one.
    QVERIFY2(std::abs(after.x - before.x) <= 1,
             qPrintable(QString("x %1 became %2").arg(before.x).arg(after.x)));
    QCOMPARE(view.verticalScrollBar()->maximum(), 0);
    QVERIFY(view.horizontalScrollBar()->value() > 0);
  }

  void clicksAtHalfAndDoubleSize() {
    CStripView& view = m_frame->StripView();
    m_frame->OpenPage(QString::fromStdString(*m_dir / "demo.obml"));
    // Two steps down from 100%: to 67% and then to 50%.
    view.View().Handle(Command{ID_VIEW_ZOOM_OUT});
    view.View().Handle(Command{ID_VIEW_ZOOM_OUT});
    QCOMPARE(m_frame->ZoomPane()->text(), "50%");
    // Image 3 lies at x 480 .. 640 of the strip: 240 .. 320 on screen.
    QImage shown = view.viewport()->grab().toImage();
    const QRgb tile3 = shown.pixel(250, 20);
    // At 50% x 241 is picture x 482, just inside image 3. The next click at 239 is picture x 478,
    // just inside image 2, so the pair tests the boundary at 480 from both sides.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(241, 5));
    QCOMPARE(g_selected, 3);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(239, 5));  // image 2
    // The second click makes the exchange and also clears the selection.
    QCOMPARE(g_selected, -1);
    shown = view.viewport()->grab().toImage();
    // Image 2's place is 160 to 240 on screen, so x 170 is 10 pixels into it, as x 250 was into
    // image 3's place when tile3 was read.
    QCOMPARE(shown.pixel(170, 20), tile3);  // the two exchanged places in the strip

    view.View().Handle(Command{ID_VIEW_ACTUAL_SIZE});
    AnswerColumns("4");
    Accelerator(Qt::Key_Z);
    Accelerator(Qt::Key_X);
    view.View().Handle(Command{ID_VIEW_ZOOM_IN});
    view.View().Handle(Command{ID_VIEW_ZOOM_IN});
    QCOMPARE(m_frame->ZoomPane()->text(), "200%");
    // Zooming may have scrolled the view. From the origin a screen position is simply twice the
    // picture position.
    view.horizontalScrollBar()->setValue(0);
    view.verticalScrollBar()->setValue(0);
    // At 200% each picture pixel is a 2 x 2 block, nearest-neighbour.
    shown = view.viewport()->grab().toImage();
    // The placement list gives the tile standing at each place, row by row. With four columns,
    // place 4 is the first of the second row.
    const int32_t topLeft = g_placementList[0];
    const int32_t below = g_placementList[4];
    QCOMPARE(shown.pixel(21, 21), TilePixel(topLeft, 10, 10));
    // y 260 is picture y 130, which is 10 into the second row. Across, 20 and 21 both fall on
    // picture x 10.
    QCOMPARE(shown.pixel(20, 260), TilePixel(below, 10, 10));
    const QRgb first = shown.pixel(20, 20);
    const QRgb second = shown.pixel(20, 260);
    // Place row 1, column 1 (picture 0..160, 0..120) and row 2, column 1 (picture y 120..240).
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(g_selected, topLeft);
    shown = view.viewport()->grab().toImage();
    const QRgb picked = TilePixel(topLeft, 10, 10);
    QCOMPARE(shown.pixel(21, 21),
             qRgb(255 - qRed(picked), 255 - qGreen(picked), 255 - qBlue(picked)));  // the mark
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 260));
    shown = view.viewport()->grab().toImage();
    QCOMPARE(shown.pixel(20, 20), second);
    QCOMPARE(shown.pixel(20, 260), first);
    // The assembled picture is kept at its own size whatever the zoom, so it is read at 10, 130
    // and not at 20, 260.
    QCOMPARE(g_assembledImage.PixelValue(10, 130), first & 0xFFFFFF);
  }

  void statusBarSaysWhatIsUnderThePointer() {
    CStripView& view = m_frame->StripView();
    m_frame->OpenPage(QString::fromStdString(*m_dir / "demo.obml"));
    // x 485 is in image 3, since 485 / 160 is 3. The second position, y 125, is below the 120
    // pixels of the strip, so the pane falls back to "Ready".
    QTest::mouseMove(view.viewport(), QPoint(485, 5));
    QCOMPARE(m_frame->MessagePane()->text(), "Image 3: 160 x 120, 24 bits, demo_3.jpg");
    QTest::mouseMove(view.viewport(), QPoint(485, 125));
    QCOMPARE(m_frame->MessagePane()->text(), "Ready");
    view.View().Handle(Command{ID_VIEW_ZOOM_OUT});
    view.View().Handle(Command{ID_VIEW_ZOOM_OUT});
    // At 50% each image is 80 wide on screen, so this is 5 pixels into image 7.
    QTest::mouseMove(view.viewport(), QPoint(7 * 80 + 5, 5));
    QCOMPARE(m_frame->MessagePane()->text(), "Image 7: 160 x 120, 24 bits, demo_7.jpg");
    QCOMPARE(m_frame->ZoomPane()->text(), "50%");

    view.View().Handle(Command{ID_VIEW_ACTUAL_SIZE});
    AnswerColumns("4");
    Accelerator(Qt::Key_Z);
    Accelerator(Qt::Key_X);
    // Places count from 0 in the list and rows and columns from 1 in the pane: row 2, column 3 of
    // four columns is 1 * 4 + 2 = 6.
    const int32_t shownAt = g_placementList[6];
    QTest::mouseMove(view.viewport(), QPoint(2 * 160 + 5, 125));
    QCOMPARE(m_frame->MessagePane()->text(),
             QString("Place row 2, column 3: image %1").arg(g_tileSegments[shownAt]));
    QCOMPARE(g_tileSegments[shownAt], 6);  // the demo's tiles come in order
  }

  // A page of two tiled photographs and a stray image (test_support.h), through Ctrl+G.
  void saveAllImagesAsksForAFolder() {
    // Needs an open page but, unlike Save, no assembled picture: the strip alone is enough.
    QVERIFY(!m_frame->Action(ID_SAVE_ALL_IMAGES)->isEnabled());
    m_frame->OpenPage(QString::fromStdString(*m_dir / "demo.obml"));
    QVERIFY(m_frame->Action(ID_SAVE_ALL_IMAGES)->isEnabled());
    const std::string folder = *m_dir / "all";
    std::filesystem::create_directory(folder);
    QString title;
    // Starts as a mode other than the one expected, so Directory below must have come from the
    // dialog.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    WhenModal([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (dialog == nullptr) {
        if (auto* other = qobject_cast<QDialog*>(w)) other->reject();  // fails below, not hangs
        return;
      }
      title = dialog->windowTitle();
      mode = dialog->fileMode();
      dialog->selectFile(QString::fromStdString(folder));
      static_cast<QDialog*>(dialog)->accept();
    });
    m_frame->Action(ID_SAVE_ALL_IMAGES)->trigger();
    QCOMPARE(title, "Save All Images");
    QCOMPARE(mode, QFileDialog::Directory);
    // The demo page is a plain run of JPEG files, not a saved page's structure: the scan's
    // segments are saved, and the status bar says why.
    QVERIFY2(m_frame->MessagePane()->text().startsWith(QString::fromStdString(
                 "Saved 12 images to " + folder + " - the scan's segments: ")),
             qPrintable(m_frame->MessagePane()->text()));
    // The saved file equals the segment byte for byte, so the JPEG is copied and not encoded
    // again.
    QCOMPARE(test::ReadFile(folder + "/demo_11.jpg"), test::ReadFile(*m_dir / "demo/demo_11.jpg"));
  }

  void assembleAutomatically() {
    const test::TiledPage made = test::TwoPicturesAndAStray(TILVEX_FIXTURE_DIR);
    const std::string page = *m_dir / "two.obml";
    // The generated page keeps its true layout beside its bytes, so what the program works out can
    // be checked against it.
    test::WriteFile(page, made.bytes);
    CStripView& view = m_frame->StripView();
    QVERIFY(!m_frame->Action(ID_ASSEMBLE_AUTOMATICALLY)->isEnabled());
    m_frame->OpenPage(QString::fromStdString(page));
    QVERIFY(m_frame->Action(ID_ASSEMBLE_AUTOMATICALLY)->isEnabled());

    Accelerator(Qt::Key_G);
    QCOMPARE(m_frame->MessagePane()->text(), "Picture 1 of 2: 4 rows x 5 columns, 160 x 120");
    QCOMPARE(g_assembledImage.Width(), 160);
    QCOMPARE(g_assembledImage.Height(), 120);
    // The picture is 160 x 120 and the scroll area again adds 20 each way.
    QCOMPARE(view.ScrollSize(), (Size{180, 140}));
    QVERIFY(!m_frame->Action(ID_CONTINUE_ATTACHING)->isEnabled());
    // Each place shows the tile that belongs there: the grid as drawn is the photo's.
    const auto& truth = made.pictures[0];
    QImage shown = view.viewport()->grab().toImage();
    // Places are 32 pixels apart and are sampled 5 pixels in. Place 7 of five columns is row 1,
    // column 2, so x is 2 * 32 + 5 = 69 and y is 32 + 5 = 37.
    for (int32_t n = 0; n < truth.rows * truth.columns; ++n) {
      const int x = n % truth.columns * 32 + 5, y = n / truth.columns * 32 + 5;
      // placement gives the index of the image that belongs at place n; the images themselves are
      // in the shuffled order of the page.
      const uint32_t v = made.images[static_cast<size_t>(truth.placement[n])].PixelValue(5, 5);
      QCOMPARE(shown.pixel(x, y), qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
      QCOMPARE(g_assembledImage.PixelValue(x, y), v);
    }
    // Nothing is drawn beside the picture.
    QCOMPARE(shown.pixel(165, 5), view.viewport()->palette().color(QPalette::Base).rgb());
    // Resting on a place names it; off the picture the pane goes back to the picture's text.
    QTest::mouseMove(view.viewport(), QPoint(40, 5));
    QCOMPARE(m_frame->MessagePane()->text(),
             QString("Place row 1, column 2: image %1").arg(truth.placement[1]));
    QTest::mouseMove(view.viewport(), QPoint(300, 5));
    QCOMPARE(m_frame->MessagePane()->text(), "Picture 1 of 2: 4 rows x 5 columns, 160 x 120");

    // An exchange of two places recomposes what Save writes.
    const QRgb first = shown.pixel(5, 5), second = shown.pixel(37, 5);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(37, 5));
    shown = view.viewport()->grab().toImage();
    QCOMPARE(shown.pixel(5, 5), second);
    QCOMPARE(shown.pixel(37, 5), first);
    const QString out = QString::fromStdString(*m_dir / "picture.png");
    AcceptFile(out);
    Accelerator(Qt::Key_S);
    // PNG keeps pixels exactly, so the saved file can be compared with the colours seen on screen.
    QImage saved(out);
    QCOMPARE(saved.size(), QSize(160, 120));
    QCOMPARE(saved.pixel(5, 5), second);
    QCOMPARE(saved.pixel(37, 5), first);

    // Again: the other picture.
    Accelerator(Qt::Key_G);
    QCOMPARE(m_frame->MessagePane()->text(), "Picture 2 of 2: 3 rows x 4 columns, 150 x 100");
    QCOMPARE(g_assembledImage.Width(), 150);
    QCOMPARE(g_assembledImage.Height(), 100);
    const uint32_t corner =
        made.images[static_cast<size_t>(made.pictures[1].placement[0])].PixelValue(5, 5);
    QCOMPARE(view.viewport()->grab().toImage().pixel(5, 5),
             qRgb((corner >> 16) & 0xFF, (corner >> 8) & 0xFF, corner & 0xFF));

    // Zoom works on it, and Detach All brings the strip back.
    Accelerator(Qt::Key_Minus);
    QCOMPARE(m_frame->ZoomPane()->text(), QString::fromStdString(ZoomText(ZoomOutStep(1.0))));
    QCOMPARE(view.View().ZoomFactor(), ZoomOutStep(1.0));
    PressButton("Yes");
    Accelerator(Qt::Key_D);
    QVERIFY(!g_assembledImage.IsValid());
    QCOMPARE(m_frame->MessagePane()->text(), "Ready");
    // The strip holds all the page's images side by side, the stray one included, so its width is
    // the sum of theirs. The lambda is called on the spot to get that sum.
    QCOMPARE(view.ScrollSize().cx, [&] {
      int32_t width = 0;
      for (const TileImage& image : made.images) width += image.Width();
      return width;
    }());
  }

  void escapeCancelsAnOpenAndKeepsWhatIsLoaded() {
    const std::string page = *m_dir / "many.obml";
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 40; ++i) {
      // The page is simply 40 JPEG files one after another, each made with a different number so
      // that they can be told apart.
      const auto jpeg = test::EncodeJpeg(64, 48, i);
      bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    }
    test::WriteFile(page, bytes);
    CStripView& view = m_frame->StripView();
    QStringList shown;
    // The signal comes in the middle of the open, so this function runs between two images and can
    // act as a user would while the loading goes on.
    const auto connection = connect(&view, &CStripView::StatusText, [&](const QString& text) {
      shown << text;
      QCOMPARE(m_frame->MessagePane()->text(), text.isEmpty() ? QString("Ready") : text);
      if (text == "Loading image 5 ...") QTest::keyClick(&view, Qt::Key_Escape);
      if (text == "Loading image 3 ...") {
        // Nothing else may run during the open.
        QTest::keyClick(m_frame.get(), Qt::Key_N, Qt::ControlModifier);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
      }
    });
    m_frame->OpenPage(QString::fromStdString(page));
    // Later texts must not reach the function, which writes to a local list and would change it
    // before the comparison.
    disconnect(connection);
    // The segments already cut and on their way to another core when Escape came are loaded
    // too, without being reported one by one; nothing after them is cut. How many those are
    // depends on the cores: up to 8 with four decoding threads.
    const int loaded = g_tileCount;
    // At least the five images reported before Escape are there. The upper limit allows for
    // segments handed to other threads by then.
    QVERIFY2(
        loaded >= 5 && loaded <= 6 + SegmentsOnTheirWay(),
        qPrintable(
            QString("%1 loaded, %2 on their way at most").arg(loaded).arg(SegmentsOnTheirWay())));
    const QString cancelled = QString("Cancelled after %1 images").arg(loaded);
    // The list must match exactly, so neither a further loading message nor any text from the
    // Ctrl+N or the click during the open may appear.
    QCOMPARE(shown,
             (QStringList{"Loading image 1 ...", "Loading image 2 ...", "Loading image 3 ...",
                          "Loading image 4 ...", "Loading image 5 ...", cancelled}));
    QCOMPARE(m_frame->MessagePane()->text(), cancelled);
    QCOMPARE(m_frame->windowTitle(), "many.obml - Tilvex");
    // Still no selection: the click sent at image 3 was ignored, as was Ctrl+N, since the title
    // names the page.
    QCOMPARE(g_selected, -1);
    QCOMPARE(view.ScrollSize(), (Size{loaded * 64, 48}));
    // A directory is listed in no particular order, so names are compared as sets. The files on
    // disk must be exactly those of the loaded images, with none left over from the cancelled
    // rest.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(*m_dir / "many"))
      files.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (int k = 0; k < loaded; ++k) expected.insert("many_" + std::to_string(k) + ".jpg");
    QVERIFY(files == expected);
    QImage grabbed = view.viewport()->grab().toImage();
    QCOMPARE(grabbed.pixel(4 * 64 + 10, 10), TilePixel(4, 10, 10));
  }

  void dialogsStartInTheLastFolderUsed() {
    const std::filesystem::path pages = m_dir->path() / "pages";
    const std::filesystem::path out = m_dir->path() / "out";
    std::filesystem::create_directories(pages);
    std::filesystem::create_directories(out);
    std::filesystem::copy_file(TILVEX_DEMO_PAGE, pages / "demo.obml");
    AcceptFile(QString::fromStdString((pages / "demo.obml").string()));
    Accelerator(Qt::Key_O);
    QCOMPARE(g_tileCount, 12);

    auto startsIn = [](const std::filesystem::path& folder) {
      // The folder is captured by value, because the check runs later, when the next dialog
      // appears, and startsIn has returned by then.
      WhenModal([folder](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QString::fromStdString(folder.string()));
        dialog->reject();
      });
    };
    startsIn(pages);
    Accelerator(Qt::Key_O);

    AnswerColumns("4");
    Accelerator(Qt::Key_Z);
    Accelerator(Qt::Key_X);
    // Opening a page also sets where Save starts, and after the save into out below, Open starts
    // there in turn.
    startsIn(pages);
    Accelerator(Qt::Key_S);
    AcceptFile(QString::fromStdString((out / "picture.jpg").string()));
    Accelerator(Qt::Key_S);
    QVERIFY(std::filesystem::exists(out / "picture.jpg"));
    startsIn(out);
    Accelerator(Qt::Key_O);
    // Kept for the next run with the recent-file list's settings.
    QCOMPARE(QSettings(kOrganisation, kApplication).value("Settings/Last Folder").toString(),
             QString::fromStdString(out.string()));
  }

  // The window manager's close box ends the program after whatever command ran last: the main
  // window closes, and with it the last window.
  void closeRequestsAreNeverIgnored() {
    // Each row has a new window and folder of its own.
    const auto path = [&](const char* name) { return QString::fromStdString(*m_dir / name); };
    // A page of n small pictures.
    const auto pageOf = [&](int n) {
      std::vector<uint8_t> bytes;
      for (int i = 0; i < n; ++i) {
        const auto jpeg = test::EncodeJpeg(16, 12, i);
        bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
      }
      const std::string page = *m_dir / ("page" + std::to_string(n) + ".obml");
      test::WriteFile(page, bytes);
      return QString::fromStdString(page);
    };
    const auto open = [&] {
      AcceptFile(path("demo.obml"));
      Accelerator(Qt::Key_O);
      QCOMPARE(g_tileCount, 12);
    };
    // The helpers build on each other: open, then the first row, then the whole grid. A row of the
    // table can start from any of these stages.
    const auto firstRow = [&] {
      open();
      AnswerColumns("4");
      Accelerator(Qt::Key_Z);
    };
    const auto assembled = [&] {
      firstRow();
      Accelerator(Qt::Key_X);
      QVERIFY(g_assembledImage.IsValid());
    };
    // Each row runs its commands on a new window, then asks the window to close, unless the row
    // asked already.
    const struct {
      const char* what;
      std::function<void()> run;
      // Set for the row that asks for the close during its own command, so that the loop does not
      // ask a second time and hide a lost request.
      bool closeRequested = false;
    } table[] = {
        {"nothing", [] {}},
        {"File > Open", open},
        {"a page opened as the command line does", [&] { m_frame->OpenPage(path("demo.obml")); }},
        {"File > Open cancelled",
         [&] {
           WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
           Accelerator(Qt::Key_O);
         }},
        {"Start auto attach and its reminder", firstRow},
        {"Start auto attach aborted",
         [&] {
           open();
           // The columns dialog is the one answered here; aborting it means that no reminder
           // follows.
           PressButton("Abort");
           Accelerator(Qt::Key_Z);
         }},
        {"Continue Attaching", assembled},
        {"Save",
         [&] {
           assembled();
           AcceptFile(path("picture.png"));
           Accelerator(Qt::Key_S);
           QVERIFY(QFile::exists(path("picture.png")));
         }},
        {"Detach All",
         [&] {
           assembled();
           PressButton("Yes");
           Accelerator(Qt::Key_D);
         }},
        {"Assemble Automatically",
         [&] {
           open();
           Accelerator(Qt::Key_G);
         }},
        {"Settings",
         [&] {
           PressButton("OK");
           m_frame->Action(ID_SETTINGS)->trigger();
         }},
        // The message comes while the images are being loaded; it is answered like any other.
        {"an open that shows a message",
         [&] {
           WhenModal([](QWidget* w) {
             auto* box = qobject_cast<QMessageBox*>(w);
             QVERIFY(box);
             QCOMPARE(box->text(), "Unsupported");
             QTest::keyClick(box, Qt::Key_Return);
             if (box->isVisible()) {
               box->hide();  // ends its loop, so that the failure is reported
               QFAIL("Return did not answer the message shown during the open");
             }
           });
           // With 101 images the open shows its message part of the way through.
           m_frame->OpenPage(pageOf(101));
         }},
        // A close request during the open stops it; the window closes once it has stopped.
        {"an open closed while it loads",
         [&] {
           const auto connection =
               connect(&m_frame->StripView(), &CStripView::StatusText, [&](const QString& text) {
                 // Sent from within the open, between two images. The window cannot go away at
                 // this point, so the request has to be remembered until the loading has stopped.
                 if (text == "Loading image 3 ...") RequestClose();
               });
           m_frame->OpenPage(pageOf(40));
           disconnect(connection);
           // Fewer than all 40 images shows that the request cut the open short instead of waiting
           // for it to finish.
           QVERIFY(g_tileCount < 40);
         },
         true},
    };
    for (const auto& row : table) {
      // Qt Test runs init and cleanup once around the whole test, so they are called by hand to
      // give each row its own window, folder and settings.
      cleanup();
      init();
      row.run();
      // A failed check inside one of the lambdas returns only from that lambda, so the failure is
      // looked up here and named after its row.
      QVERIFY2(!QTest::currentTestFailed(), row.what);
      QVERIFY2(!QApplication::activeModalWidget(), row.what);
      if (!row.closeRequested) RequestClose();
      // Waits for a while instead of checking once, because the close may need another pass of the
      // event loop.
      QTRY_VERIFY2(!m_frame->isVisible(), row.what);
      // Qt ends the program when the last window closes, so a leftover visible window of any kind
      // would keep it running.
      for (const QWidget* w : QApplication::topLevelWidgets()) QVERIFY2(!w->isVisible(), row.what);
    }
  }

  void commandLine() {
    const struct {
      QStringList args;
      bool splash;
      QString page;
    } table[] = {
        {{"tilvex"}, true, {}},
        {{"tilvex", "/Embedding"}, false, {}},
        {{"tilvex", "-AUTOMATION"}, false, {}},
        {{"tilvex", "/embedding", "/tmp/a.obml"}, false, "/tmp/a.obml"},
        {{"tilvex", "-x", "page.obml"}, true, "page.obml"},
        {{"tilvex", "/tmp/missing.obml"}, true, "/tmp/missing.obml"},
    };
    // The rows show the rules: the program's name is skipped, the two splash-suppressing switches
    // work with / or - and in any case, an unknown switch is passed over, and the page is taken as
    // given without checking that it exists.
    for (const auto& row : table) {
      const CommandLine line = ParseCommandLine(row.args);
      QCOMPARE(line.showSplash, row.splash);
      QCOMPARE(line.page, row.page);
    }
  }

 private:
  // Ctrl+key on the main window. The offscreen platform does not give the activation back when
  // a dialog closes, as a window manager would, so the window is activated first.
  void Accelerator(Qt::Key key) {
    m_frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    // The event is delivered directly, so this returns only once the command is finished,
    // including any dialogs it ran.
    QTest::keyClick(m_frame.get(), key, Qt::ControlModifier);
  }

  // What a window manager's close box sends: a close request to the main window's window, which
  // Qt passes on unless a modal dialog blocks the window.
  void RequestClose() {
    // The event goes to the QWindow and not to the widget, since a modal dialog's blocking applies
    // at that level; sent to the widget, it would get past the dialog.
    QCloseEvent close;
    QApplication::sendEvent(m_frame->windowHandle(), &close);
  }

  // Members are destroyed in reverse order, so the window would go before the folders it uses.
  std::unique_ptr<test::TempDir> m_settingsDir;
  std::unique_ptr<test::TempDir> m_dir;
  std::unique_ptr<CMainFrame> m_frame;
};

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
