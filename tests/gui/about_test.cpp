// The About box and its credits panel, on a manual clock: time moves only when a test sets it.
#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "about/about_dialog.h"
#include "about/jmatrix_ctrl.h"

using tilvex::CAboutDialog;
using tilvex::JMatrixCtrl;
using tilvex::ManualMatrixClock;

namespace {

// The expected text, compared entry by entry, so spaces and order count: "Tilvex " is seven
// characters with its trailing space. Tests address these lines by index from 0; the empty ones
// are 5, 7, 11 and 15.
const QStringList kCredits = {
    "Tilvex ",
    "Version 2.0",
    "21-Apr-2008",
    "by : The Tilvex developers",
    "Email : none, see the README",
    "",
    "Special thanks to:",
    "",
    "libjpeg-turbo, libspng, giflib, libtiff",
    "by : their authors and contributors",
    "https://libjpeg-turbo.org",
    "",
    "JMatrixCtrl (This Control)",
    "by : The Tilvex developers, on Qt 6",
    "https://www.qt.io",
    "",
    "Free , Free & Free",
};

constexpr int kTick = JMatrixCtrl::kTickMs;
constexpr int kSweep = JMatrixCtrl::kSweepStepMs;
// A character appears with its first change and changes every 10 ms; the 20th change, if it gets
// that far, shows the true character.
constexpr int kLongestSettle = (JMatrixCtrl::kMaxCharChanges - 1) * JMatrixCtrl::kCharStepMs;
// The drawing tests look for these exact values. Light green is the sweeping block and the credit
// letters, bright green the head of a stream or the flickering character.
const QRgb kLightGreen = qRgb(128, 255, 128);
const QRgb kBrightGreen = qRgb(0, 255, 0);
const QRgb kBlack = qRgb(0, 0, 0);

// Both ends count: U+0391 is capital alpha and U+03C9 small omega.
bool IsGreekGlyph(QChar c) { return c.unicode() >= 0x0391 && c.unicode() <= 0x03C9; }

// Ticks the panel every 10 ms up to ms, as its timer would.
void TickTo(ManualMatrixClock& clock, JMatrixCtrl& panel, qint64 ms) {
  // Starts one tick after the clock's present time and stops short of ms, because the final tick
  // below lands exactly on ms even when ms is no multiple of the step. From 0 to 990 this loop
  // covers 10 to 980. With ms equal to the present time it does nothing and the panel is ticked
  // once.
  for (qint64 t = clock.NowMs() + kTick; t < ms; t += kTick) {
    clock.SetMs(t);
    panel.Tick();
  }
  clock.SetMs(ms);
  panel.Tick();
}

// When each line became the line being revealed and when it first counted as complete (-1:
// never), ticking from the clock's time until the text holds.
struct Timeline {
  // An empty line keeps -1 here, since it never becomes the current line.
  std::vector<qint64> started;
  std::vector<qint64> completed;
  qint64 holdStart = -1;
};

// Plays the panel until it holds, starting with a tick at the clock's present time. The clock is
// left at the tick where the hold began, so a caller can go on from there with TickTo.
Timeline RunRound(ManualMatrixClock& clock, JMatrixCtrl& panel) {
  const int count = static_cast<int>(panel.Lines().size());
  Timeline timeline{std::vector<qint64>(count, -1), std::vector<qint64>(count, -1)};
  // Two minutes of panel time bound the loop. A panel that does not reach its hold returns with
  // holdStart still -1, which the callers test for before they use the times.
  const qint64 limit = clock.NowMs() + 120000;
  for (qint64 t = clock.NowMs(); t <= limit; t += kTick) {
    clock.SetMs(t);
    panel.Tick();
    // RevealedLineCount counts complete lines from the top, so several can be stamped on one tick:
    // a text line and the empty line after it get the same time.
    for (int line = 0; line < panel.RevealedLineCount(); ++line) {
      if (timeline.completed[line] < 0) timeline.completed[line] = t;
    }
    if (const int line = panel.CurrentLine(); line >= 0 && timeline.started[line] < 0) {
      timeline.started[line] = t;
    }
    // Tested after the stamps above, so that the last line's completion, which falls on the same
    // tick as the start of the hold, is still recorded.
    if (panel.IsHolding()) {
      timeline.holdStart = t;
      break;
    }
  }
  return timeline;
}

// QImage compares as unequal when the formats differ, so both sides of a comparison go through one
// format. RGB32 also reads back with full alpha, as the qRgb constants have.
QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

bool CellAll(const QImage& image, const QRect& cell, QRgb color) {
  // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
  // both loops.
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      if (image.pixel(x, y) != color) return false;
    }
  }
  return true;
}

// One exact pixel is enough: the smoothed edges of a letter have other shades, but a fully covered
// pixel has the pen's colour.
bool CellHas(const QImage& image, const QRect& cell, QRgb color) {
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      if (image.pixel(x, y) == color) return true;
    }
  }
  return false;
}

}  // namespace

// Qt Test runs the private slots in this order, and a slot ending in _data supplies the rows for
// the slot of the same name. Each test builds its own clock and box or panel, so no state passes
// from one to the next.
class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void creditLinesInOrder();
  void boxIsFramelessWithFixedLayout();
  void boxIsCentredOverItsParent();
  void okIsNotDefaultAndHasFocus();
  void closes_data();
  void closes();
  void execReturnsAcceptedOnEnter();
  void linesAreCentredOnWholeCells();
  void firstLineStartsAfterOneSecond();
  void linesRevealBehindTheSweep();
  void nextLineStartsWhenPreviousCompletes_data();
  void nextLineStartsWhenPreviousCompletes();
  void lineWaitsForItsLastCharacters();
  void textHoldsForPageDelayThenRestarts();
  void delaysTakeEffectAtCreate_data();
  void delaysTakeEffectAtCreate();
  void createNeedsParentAndRoom();
  void streamsFallOneRowPerStep();
  void flickerLastsAFewSeconds();
  void drawingComesFromOffscreenBuffer();
  void timerDrivesTheClock();
  void timersStopWhenBoxCloses();
};

void AboutTest::creditLinesInOrder() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  QCOMPARE(box.Matrix()->Lines(), kCredits);
}

void AboutTest::boxIsFramelessWithFixedLayout() {
  // Declared before the box and therefore destroyed after it: the panel reads the time through
  // this pointer for as long as it lives. The other tests keep the same order.
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
  QCOMPARE(box.windowType(), Qt::Dialog);
  // Equal minimum and maximum sizes are what fix the box at 408 x 302.
  QCOMPARE(box.minimumSize(), QSize(408, 302));
  QCOMPARE(box.maximumSize(), QSize(408, 302));
  QCOMPARE(box.Matrix()->parentWidget(), &box);
  // The panel ends at y 11 + 247 = 258; the button starts 10 pixels lower at 268 and ends at 291,
  // 11 above the bottom edge. Across, it leaves 167 pixels on its left and 408 - 242 = 166 on its
  // right.
  QCOMPARE(box.Matrix()->geometry(), QRect(11, 11, 387, 247));
  QCOMPARE(box.OkButton()->geometry(), QRect(167, 268, 75, 23));
  QCOMPARE(box.OkButton()->text(), QString("OK"));
  QVERIFY(box.OkButton()->isFlat());
}

void AboutTest::boxIsCentredOverItsParent() {
  // Away from the screen's centre, so centring on the screen would not pass.
  QWidget mainWindow;
  mainWindow.setGeometry(0, 0, 500, 400);
  mainWindow.show();
  QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
  ManualMatrixClock clock;
  CAboutDialog box(&mainWindow, &clock);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  const QPoint offset = box.frameGeometry().center() - mainWindow.frameGeometry().center();
  // One pixel of slack, because QRect::center() rounds to whole pixels and the two windows may
  // differ by an odd number of pixels.
  QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
           qPrintable(QString("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

void AboutTest::okIsNotDefaultAndHasFocus() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  box.show();
  // QApplication::focusWidget() is null until one of the program's windows is active, so the test
  // waits for activation and not just for exposure.
  QVERIFY(QTest::qWaitForWindowActive(&box));
  QCOMPARE(QApplication::focusWidget(), box.OkButton());
  // A focused auto-default button turns into the default one; neither may happen here.
  for (const QPushButton* button : box.findChildren<QPushButton*>()) {
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());
  }
}

void AboutTest::closes_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("result");
  QTest::newRow("OK clicked") << "click" << int(QDialog::Accepted);
  QTest::newRow("Return") << "return" << int(QDialog::Accepted);
  QTest::newRow("keypad Enter") << "enter" << int(QDialog::Accepted);
  QTest::newRow("Esc") << "escape" << int(QDialog::Rejected);
}

void AboutTest::closes() {
  QFETCH(QString, action);
  QFETCH(int, result);
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  box.show();
  QVERIFY(QTest::qWaitForWindowActive(&box));
  box.setResult(-1);  // neither answer, so a Rejected has to be set by the close
  // Keys go to the widget that has the focus, as from a real keyboard, and so the test first makes
  // sure that this is the OK button.
  QWidget* focus = QApplication::focusWidget();
  QCOMPARE(focus, box.OkButton());
  if (action == "click") QTest::mouseClick(box.OkButton(), Qt::LeftButton);
  if (action == "return") QTest::keyClick(focus, Qt::Key_Return);
  if (action == "enter") QTest::keyClick(focus, Qt::Key_Enter, Qt::KeypadModifier);
  if (action == "escape") QTest::keyClick(focus, Qt::Key_Escape);
  QCOMPARE(box.result(), result);
  QVERIFY(!box.isVisible());
}

void AboutTest::execReturnsAcceptedOnEnter() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  // Runs once exec() has shown the box and entered its loop; if Return left it open, the box is
  // closed with another code so the test fails instead of waiting forever.
  QTimer::singleShot(0, &box, [&box] {
    QTest::keyClick(box.focusWidget(), Qt::Key_Return);
    // Queued for a later pass of the loop. With box as context object the call is dropped if the
    // box is destroyed first, which is what happens when Return ends exec() and the test returns.
    QTimer::singleShot(0, &box, [&box] { box.done(-2); });
  });
  QCOMPARE(box.exec(), int(QDialog::Accepted));
}

void AboutTest::linesAreCentredOnWholeCells() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  const JMatrixCtrl& panel = *box.Matrix();
  const QFontMetrics metrics(panel.CellFont());
  QVERIFY(panel.CellFont().bold());
  // A cell is two pixels wider than the font's average character, while its height is a constant
  // and does not come from the font.
  QCOMPARE(panel.CellSize(), QSize(metrics.averageCharWidth() + 2, JMatrixCtrl::kLineHeightPx));
  // The edge is taken off on both sides in each direction; the divisions below then drop any part
  // of a cell left over.
  const QSize inner = panel.size() - QSize(2, 2) * JMatrixCtrl::kEdgePx;
  QCOMPARE(panel.Columns(), inner.width() / panel.CellSize().width());
  QCOMPARE(panel.Rows(), inner.height() / panel.CellSize().height());
  QVERIFY(panel.Rows() >= kCredits.size());
  // Spare rows are halved and rounded down. With 20 rows the 17 lines would start at row 20 - 17 =
  // 3, 3 / 2 = 1.
  const int top = (panel.Rows() - static_cast<int>(kCredits.size())) / 2;
  for (int line = 0; line < kCredits.size(); ++line) {
    QCOMPARE(panel.LineRow(line), top + line);
    // The length includes trailing spaces. "Tilvex " counts 7, so in a panel of 40 columns it
    // would start at (40 - 7) / 2 = 16.
    QCOMPARE(panel.LineColumn(line), (panel.Columns() - kCredits[line].size()) / 2);
    QVERIFY(panel.LineColumn(line) >= 0);
  }
}

void AboutTest::firstLineStartsAfterOneSecond() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  JMatrixCtrl& panel = *box.Matrix();
  // The last tick before the one-second start delay is over: no current line, no block, and text
  // that is still all spaces.
  TickTo(clock, panel, 990);
  QCOMPARE(panel.CurrentLine(), -1);
  QCOMPARE(panel.RevealedLineCount(), 0);
  QCOMPARE(panel.SweepColumn(), -1);
  for (int line = 0; line < kCredits.size(); ++line) {
    // VisibleText keeps the full length of a line and gives a space for a character not yet shown,
    // so the expected value is a run of spaces and not an empty string.
    QCOMPARE(panel.VisibleText(line), QString(kCredits[line].size(), u' '));
  }
  TickTo(clock, panel, 1000);
  QCOMPARE(panel.CurrentLine(), 0);
  QCOMPARE(panel.SweepColumn(), 0);
}

void AboutTest::linesRevealBehindTheSweep() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  JMatrixCtrl& panel = *box.Matrix();
  // A fixed seed makes the glyphs and settling times the same on each run.
  panel.SeedRandom(7);
  const int columns = panel.Columns();
  std::vector<qint64> started(kCredits.size(), -1);
  int randomGlyphsSeen = 0;
  for (qint64 t = 0; t <= 120000 && !panel.IsHolding(); t += kTick) {
    clock.SetMs(t);
    panel.Tick();
    const int line = panel.CurrentLine();
    if (line < 0) continue;
    if (started[line] < 0) started[line] = t;
    // Whole sweep steps since the line started. The block stands in column 0 on the starting tick
    // and moves one column per step; after as many steps as there are columns it has left the
    // panel and the column reads -1, although the line may still be settling.
    const qint64 cells = (t - started[line]) / kSweep;
    QCOMPARE(panel.SweepColumn(), cells < columns ? int(cells) : -1);
    for (int other = 0; other < kCredits.size(); ++other) {
      if (other < line) QCOMPARE(panel.VisibleText(other), kCredits[other]);
      if (other > line) QCOMPARE(panel.VisibleText(other), QString(kCredits[other].size(), u' '));
    }
    const QString shown = panel.VisibleText(line);
    QCOMPARE(shown.size(), kCredits[line].size());
    for (int i = 0; i < shown.size(); ++i) {
      // A character appears when the block has moved off its cell, hence the + 1: the first
      // character of a line starting at column 16 shows 17 steps after the line began.
      const qint64 appears = started[line] + qint64{panel.LineColumn(line) + i + 1} * kSweep;
      if (t < appears) {
        QCOMPARE(shown[i], QChar(u' '));
      } else if (t >= appears + kLongestSettle) {
        // From here the character must be the true one. Between the two limits it may be either
        // the true one or a random Greek glyph, as it can settle early.
        QCOMPARE(shown[i], kCredits[line][i]);
      } else if (shown[i] != kCredits[line][i]) {
        QVERIFY(IsGreekGlyph(shown[i]));
        ++randomGlyphsSeen;
      }
    }
  }
  QVERIFY(panel.IsHolding());
  // Without this the run would also pass if the characters appeared in their final form at once.
  QVERIFY(randomGlyphsSeen > 0);

  // "Tilvex " ends well before the right edge, so the block leaving the panel ends it.
  const qint64 sweepEnd = 1000 + qint64{columns} * kSweep;
  QVERIFY((panel.LineColumn(0) + kCredits[0].size()) * kSweep + kLongestSettle < columns * kSweep);
  QCOMPARE(started[0], 1000);
  QCOMPARE(started[1], sweepEnd);
}

void AboutTest::nextLineStartsWhenPreviousCompletes_data() {
  QTest::addColumn<int>("previous");
  QTest::addColumn<int>("next");
  // Row names count lines from 1, as a reader of the box would; the values are indexes from 0. "7
  // after 5, across empty 6" is therefore 4 and 6, with index 5 between them.
  QTest::newRow("2 after 1") << 0 << 1;
  QTest::newRow("4 after 3") << 2 << 3;
  QTest::newRow("7 after 5, across empty 6") << 4 << 6;
  QTest::newRow("9 after 7, across empty 8") << 6 << 8;
  QTest::newRow("10 after the widest line 9") << 8 << 9;
  QTest::newRow("13 after 11, across empty 12") << 10 << 12;
  QTest::newRow("17 after 15, across empty 16") << 14 << 16;
}

void AboutTest::nextLineStartsWhenPreviousCompletes() {
  QFETCH(int, previous);
  QFETCH(int, next);
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  JMatrixCtrl& panel = *box.Matrix();
  const Timeline timeline = RunRound(clock, panel);
  QVERIFY(timeline.holdStart > 0);

  // The previous line took the block's crossing, or longer while its last characters settle.
  const qint64 start = timeline.started[previous];
  const qint64 done = timeline.completed[previous];
  const qint64 sweepEnd = start + qint64{panel.Columns()} * kSweep;
  // The last character, at index size - 1, appears LineColumn + size steps after the start, and
  // can take kLongestSettle more. The line ends at the later of this and the block's exit, or
  // sooner if its characters settle early.
  const qint64 lastSettle =
      start + qint64{panel.LineColumn(previous) + kCredits[previous].size()} * kSweep +
      kLongestSettle;
  QVERIFY(done >= sweepEnd);
  QVERIFY(done <= std::max(sweepEnd, lastSettle));
  // Empty lines between them are complete at once and never get the block.
  for (int empty = previous + 1; empty < next; ++empty) {
    QVERIFY(kCredits[empty].isEmpty());
    QCOMPARE(timeline.started[empty], -1);
    QCOMPARE(timeline.completed[empty], done);
  }
  // The next line with text starts on the very tick that completes the previous one, with no pause
  // for the empty line.
  QCOMPARE(timeline.started[next], done);
}

void AboutTest::lineWaitsForItsLastCharacters() {
  ManualMatrixClock clock;
  QWidget host;
  // There is no delete for the panel: it is a child widget of host, and Qt deletes children with
  // their parent.
  auto* panel = new JMatrixCtrl(&host, &clock);
  QVERIFY(panel->Create(QRect(0, 0, 240, 120), &host));
  // Lines as wide as the panel: the last character appears just as the block leaves, so a line
  // ends then only if its last characters all show their true one at their first change.
  const QStringList lines = {QString(panel->Columns(), u'x'), QString(panel->Columns(), u'y'),
                             QString(panel->Columns(), u'z')};
  for (const QString& line : lines) panel->AddLine(line);
  const qint64 crossing = qint64{panel->Columns()} * kSweep;
  int current = -1;
  qint64 lineStart = -1;
  QString lastSeen;
  int completed = 0;
  for (qint64 t = 0; t <= 20000 && !panel->IsHolding(); t += kTick) {
    clock.SetMs(t);
    panel->Tick();
    // Completion is checked before a new current line is picked up, because both happen on one
    // tick. The other order would overwrite current and lineStart while they are still needed.
    if (current >= 0 && panel->RevealedLineCount() > current) {
      QVERIFY(t > lineStart + crossing);
      QVERIFY(t <= lineStart + crossing + kLongestSettle);
      // 10 ms earlier a character was still changing.
      QVERIFY(lastSeen != lines[current]);
      ++completed;
      current = -1;
    }
    if (panel->CurrentLine() >= 0 && panel->CurrentLine() != current) {
      current = panel->CurrentLine();
      lineStart = t;
    }
    // Stored at the end of the pass, so that when the line completes, lastSeen still holds the
    // text of the tick before.
    if (current >= 0) lastSeen = panel->VisibleText(current);
  }
  QCOMPARE(completed, lines.size());
}

void AboutTest::textHoldsForPageDelayThenRestarts() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  JMatrixCtrl& panel = *box.Matrix();
  const Timeline timeline = RunRound(clock, panel);
  QVERIFY(timeline.holdStart > 0);
  QCOMPARE(timeline.holdStart, timeline.completed.back());

  // The box holds its text for 10 seconds. This is the last tick inside the hold, with each line
  // complete and no block.
  TickTo(clock, panel, timeline.holdStart + 10000 - kTick);
  QVERIFY(panel.IsHolding());
  QCOMPARE(panel.RevealedLineCount(), kCredits.size());
  QCOMPARE(panel.SweepColumn(), -1);
  for (int line = 0; line < kCredits.size(); ++line) {
    QCOMPARE(panel.VisibleText(line), kCredits[line]);
  }

  TickTo(clock, panel, timeline.holdStart + 10000);
  QVERIFY(!panel.IsHolding());
  QCOMPARE(panel.CurrentLine(), 0);
  QCOMPARE(panel.SweepColumn(), 0);
  QCOMPARE(panel.RevealedLineCount(), 0);
  for (int line = 0; line < kCredits.size(); ++line) {
    QCOMPARE(panel.VisibleText(line), QString(kCredits[line].size(), u' '));
  }
}

void AboutTest::delaysTakeEffectAtCreate_data() {
  QTest::addColumn<int>("startBefore");
  QTest::addColumn<int>("pageBefore");
  QTest::addColumn<int>("startAfter");
  QTest::addColumn<int>("pageAfter");
  QTest::addColumn<qint64>("firstLine");
  QTest::addColumn<qint64>("hold");
  // The delays are given in seconds and the expected times in milliseconds; -1 stands for not
  // calling the setter.
  QTest::newRow("defaults") << -1 << -1 << -1 << -1 << qint64{1000} << qint64{1000};
  QTest::newRow("set before Create") << 3 << 2 << -1 << -1 << qint64{3000} << qint64{2000};
  // After Create a new start delay no longer moves the first line, which comes at 1000 ms, but a
  // new page delay still applies to the hold that follows.
  QTest::newRow("set after Create") << -1 << -1 << 3 << 2 << qint64{1000} << qint64{2000};
}

void AboutTest::delaysTakeEffectAtCreate() {
  QFETCH(int, startBefore);
  QFETCH(int, pageBefore);
  QFETCH(int, startAfter);
  QFETCH(int, pageAfter);
  QFETCH(qint64, firstLine);
  QFETCH(qint64, hold);
  ManualMatrixClock clock;
  QWidget host;
  auto* panel = new JMatrixCtrl(&host, &clock);
  if (startBefore >= 0) panel->SetStartDelay(startBefore);
  if (pageBefore >= 0) panel->SetPageDelay(pageBefore);
  QVERIFY(panel->Create(QRect(0, 0, 200, 100), &host));
  if (startAfter >= 0) panel->SetStartDelay(startAfter);
  if (pageAfter >= 0) panel->SetPageDelay(pageAfter);
  panel->AddLine("ab");
  // The empty last line completes together with "ab", so the hold must start without the block
  // crossing again.
  panel->AddLine("");

  const Timeline timeline = RunRound(clock, *panel);
  QCOMPARE(timeline.started[0], firstLine);
  QVERIFY(timeline.holdStart > firstLine);
  TickTo(clock, *panel, timeline.holdStart + hold - kTick);
  QVERIFY(panel->IsHolding());
  TickTo(clock, *panel, timeline.holdStart + hold);
  QCOMPARE(panel->CurrentLine(), 0);
}

void AboutTest::createNeedsParentAndRoom() {
  ManualMatrixClock clock;
  QWidget host;
  auto* panel = new JMatrixCtrl(&host, &clock);
  // A refused Create leaves the panel usable: the same object is refused for a null parent, then
  // for a 6 x 6 rectangle with no room for a cell, and then accepted.
  QVERIFY(!panel->Create(QRect(0, 0, 200, 100), nullptr));
  QVERIFY(!panel->Create(QRect(0, 0, 6, 6), &host));
  QVERIFY(panel->Create(QRect(0, 0, 200, 100), &host));
  QVERIFY(panel->Columns() > 0 && panel->Rows() > 0);
}

void AboutTest::streamsFallOneRowPerStep() {
  ManualMatrixClock clock;
  QWidget host;
  auto* panel = new JMatrixCtrl(&host, &clock);
  panel->SeedRandom(11);
  QVERIFY(panel->Create(QRect(0, 0, 240, 200), &host));
  const int rows = panel->Rows();
  int started = 0;
  int blank = 0;
  int partWayStarts = 0;
  int earlyStops = 0;
  for (int step = 0; step < 600; ++step) {
    // A copy, since the tick changes the panel's own list. The list after the step can be a
    // reference, as nothing ticks while it is read.
    const std::vector<JMatrixCtrl::Stream> before = panel->Streams();
    std::vector<JMatrixCtrl::RainCell> heads;
    for (const auto& stream : before) heads.push_back(panel->CellAt(stream.row, stream.column));
    // Nothing moves between steps.
    clock.AdvanceMs(JMatrixCtrl::kRainStepMs - kTick);
    panel->Tick();
    QVERIFY(panel->Streams() == before);
    clock.AdvanceMs(kTick);
    panel->Tick();
    const std::vector<JMatrixCtrl::Stream>& after = panel->Streams();
    QCOMPARE(panel->ActiveStreamCount(), int(after.size()));

    int continuing = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      const auto& old = before[i];
      const JMatrixCtrl::RainCell left = panel->CellAt(old.row, old.column);
      // A stream that ended may give its column to a new one starting on the same cell.
      const bool reused = std::any_of(after.begin(), after.end(), [&](const auto& s) {
        return s.column == old.column && s.row == old.row;
      });
      if (reused) {
        // A cell can be a stream's place again only if the old stream had reached its end row and
        // so left the column free.
        QCOMPARE(old.row, old.endRow);
      } else if (old.blank) {
        QCOMPARE(left.green, 0);
      } else {
        // The character stays where it was, in a darker green.
        QCOMPARE(left.glyph, heads[i].glyph);
        QVERIFY(left.green >= JMatrixCtrl::kTrailGreenMin);
        QVERIFY(left.green <= JMatrixCtrl::kTrailGreenMax);
      }
      if (old.row == old.endRow) {
        if (old.endRow < rows - 1) ++earlyStops;
        continue;
      }
      // Searching by column is enough to find a stream again, because a column holds one stream at
      // a time.
      const auto next = std::find_if(after.begin(), after.end(),
                                     [&](const auto& s) { return s.column == old.column; });
      QVERIFY(next != after.end());
      QCOMPARE(next->row, old.row + 1);
      QCOMPARE(next->endRow, old.endRow);
      QCOMPARE(next->blank, old.blank);
      ++continuing;
    }
    // Whatever is in the new list and did not continue from the old one has just started, and a
    // step starts one stream at most.
    const int fresh = static_cast<int>(after.size()) - continuing;
    QVERIFY(fresh == 0 || fresh == 1);
    started += fresh;
    for (const auto& stream : after) {
      QVERIFY(stream.row <= stream.endRow && stream.endRow < rows);
      const JMatrixCtrl::RainCell head = panel->CellAt(stream.row, stream.column);
      if (stream.blank) {
        QCOMPARE(head.green, 0);
      } else {
        QCOMPARE(head.green, 255);
        QVERIFY(IsGreekGlyph(head.glyph));
      }
    }
    if (fresh == 1) {
      // A new stream is appended, so it is the last element, and its row in this step is the row
      // it started in.
      const auto& stream = after.back();
      if (stream.blank) ++blank;
      if (stream.row > 0) ++partWayStarts;
    }
    // Apart from heads, every character on the panel is a trail.
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < panel->Columns(); ++column) {
        const int green = panel->CellAt(row, column).green;
        const bool head = std::any_of(after.begin(), after.end(), [&](const auto& s) {
          return !s.blank && s.row == row && s.column == column;
        });
        if (head) continue;
        QVERIFY(green == 0 ||
                (green >= JMatrixCtrl::kTrailGreenMin && green <= JMatrixCtrl::kTrailGreenMax));
      }
    }
  }
  QVERIFY(started > 100);
  // One stream in five is blank.
  QVERIFY2(blank * 10 > started && blank * 10 < started * 3,
           qPrintable(QString("%1 blank of %2").arg(blank).arg(started)));
  QVERIFY(partWayStarts > 0);
  QVERIFY(earlyStops > 0);
}

void AboutTest::flickerLastsAFewSeconds() {
  ManualMatrixClock clock;
  QWidget host;
  auto* panel = new JMatrixCtrl(&host, &clock);
  panel->SeedRandom(5);
  QVERIFY(panel->Create(QRect(0, 0, 240, 200), &host));
  int flickers = 0;
  qint64 began = -1;
  QPoint cell;
  QSet<QChar> glyphs;
  int drawnBright = 0;
  for (int step = 0; step < 1500; ++step) {
    clock.AdvanceMs(JMatrixCtrl::kRainStepMs);
    panel->Tick();
    const auto& flicker = panel->CurrentFlicker();
    if (flicker && began < 0) {
      began = clock.NowMs();
      cell = flicker->cell;
      glyphs.clear();
    }
    if (flicker) {
      QCOMPARE(flicker->cell, cell);
      QVERIFY(IsGreekGlyph(flicker->glyph));
      glyphs.insert(flicker->glyph);
      // CellRect takes row and column, while the cell is a point with the column in x and the row
      // in y, hence the swapped order.
      if (CellHas(panel->Buffer(), panel->CellRect(cell.y(), cell.x()), kBrightGreen))
        ++drawnBright;
    }
    if (!flicker && began >= 0) {
      const qint64 lasted = clock.NowMs() - began;
      // The flicker is looked at once per rain step, so its end may be noticed up to one step
      // late; the upper limit allows for that.
      QVERIFY2(lasted >= 2000 && lasted <= 4000 + JMatrixCtrl::kRainStepMs,
               qPrintable(QString("lasted %1 ms").arg(lasted)));
      QVERIFY(glyphs.size() > 5);
      ++flickers;
      began = -1;
    }
  }
  QVERIFY(flickers >= 3);
  QVERIFY(drawnBright > 0);
}

void AboutTest::drawingComesFromOffscreenBuffer() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  JMatrixCtrl& panel = *box.Matrix();
  panel.SeedRandom(3);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));

  // Half a second into the first line: the block, and streams that do not cross the text.
  TickTo(clock, panel, 1000 + 16 * kSweep);
  QImage shot = Rgb32(panel.grab().toImage());
  // Painting the widget must give the buffer pixel for pixel, so whatever is on screen was drawn
  // in the buffer first.
  QCOMPARE(shot, Rgb32(panel.Buffer()));
  const int textRow = panel.LineRow(0);
  QCOMPARE(panel.SweepColumn(), 16);
  QVERIFY(CellAll(shot, panel.CellRect(textRow, 16), kLightGreen));
  int brightHeads = 0;
  for (const auto& stream : panel.Streams()) {
    if (stream.blank || stream.row == textRow) continue;
    if (CellHas(shot, panel.CellRect(stream.row, stream.column), kBrightGreen)) ++brightHeads;
  }
  QVERIFY(brightHeads > 0);

  // While the text holds: light-green letters, and black cells behind them.
  const Timeline timeline = RunRound(clock, panel);
  QVERIFY(timeline.holdStart > 0);
  shot = Rgb32(panel.grab().toImage());
  QCOMPARE(shot, Rgb32(panel.Buffer()));
  const int first = panel.LineColumn(0);
  int lettersDrawn = 0;
  for (int i = 0; i < 6; ++i) {  // "Tilvex"
    if (CellHas(shot, panel.CellRect(textRow, first + i), kLightGreen)) ++lettersDrawn;
  }
  QVERIFY(lettersDrawn > 0);
  // Index 6 is the space that ends "Tilvex ". An entirely black cell shows that the streams do not
  // come through behind the text.
  QVERIFY(CellAll(shot, panel.CellRect(textRow, first + 6), kBlack));  // the trailing space
}

void AboutTest::timerDrivesTheClock() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  const QList<QTimer*> timers = box.Matrix()->findChildren<QTimer*>();
  QCOMPARE(timers.size(), 1);
  QVERIFY(timers[0]->isActive());
  QCOMPARE(timers[0]->interval(), kTick);
  clock.SetMs(1000);
  QVERIFY(QMetaObject::invokeMethod(timers[0], "timeout"));
  QCOMPARE(box.Matrix()->CurrentLine(), 0);
}

void AboutTest::timersStopWhenBoxCloses() {
  ManualMatrixClock clock;
  CAboutDialog box(nullptr, &clock);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  const QList<QTimer*> timers = box.findChildren<QTimer*>();
  // Makes sure a timer was running in the first place; otherwise the check after closing would
  // prove nothing.
  QVERIFY(std::any_of(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); }));
  QTest::mouseClick(box.OkButton(), Qt::LeftButton);
  QVERIFY(!box.isVisible());
  for (const QTimer* timer : timers) QVERIFY(!timer->isActive());
}

// Supplies a main() that creates the QApplication and runs the slots. The .moc include is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AboutTest)
#include "about_test.moc"
