/*
 * Animates falling characters and a line-by-line text reveal on one grid of cells, drawn into an
 * off-screen image. Tick() reads the clock once, lets the rain and then the reveal catch up to
 * that time, and repaints the cells they marked dirty; paintEvent() copies the image to the
 * widget. Create() has to come first, because it lays out the grid and sets both deadlines. The
 * two animations share the random generator and the dirty flags, and PaintCell() decides which of
 * them a cell shows.
 */
#include "about/jmatrix_ctrl.h"

#include <QtWidgets/qdrawutil.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace tilvex {

namespace {

const QColor kTextColor(128, 255, 128);
const QColor kHeadColor(0, 255, 0);
// The range runs from capital alpha to small omega; U+03A2 is the one code inside it that Unicode
// leaves unassigned.
constexpr char16_t kFirstGlyph = u'\u0391';
constexpr char16_t kLastGlyph = u'\u03C9';
constexpr char16_t kUnassignedGlyph = u'\u03A2';
// Odds are one in n: bounded(5) == 0 makes about one new stream in five a blank one, which erases
// cells as it falls.
constexpr int kStreamBlankOdds = 5;
constexpr int kFlickerOdds = 40;
constexpr int kFlickerMinMs = 2000;
constexpr int kFlickerMaxMs = 4000;
// Past this much backlog the rain skips ahead: replaying it would only burn time.
constexpr qint64 kRainCatchUpMs = 2000;

}  // namespace

MatrixClock::~MatrixClock() = default;

SteadyMatrixClock::SteadyMatrixClock() { m_timer.start(); }

qint64 SteadyMatrixClock::NowMs() const { return m_timer.elapsed(); }

JMatrixCtrl::JMatrixCtrl(QWidget* parent, MatrixClock* clock)
    : QWidget(parent),
      m_ownClock(clock ? nullptr : std::make_unique<SteadyMatrixClock>()),
      m_clock(clock ? clock : m_ownClock.get()),
      m_timer(new QTimer(this)),
      m_random(QRandomGenerator::global()->generate()),
      m_font(QStringLiteral("Courier")) {
  // paintEvent() fills the widget itself, so Qt need not erase the background before each paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  m_font.setStyleHint(QFont::TypeWriter);
  m_font.setBold(true);
  m_font.setPixelSize(kFontEmPx);
  // Without a Courier the style hint may still land on a proportional face, which would not
  // sit on the grid.
  if (!QFontInfo(m_font).fixedPitch()) {
    m_font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  }
  m_timer->setInterval(kTickMs);
  connect(m_timer, &QTimer::timeout, this, &JMatrixCtrl::Tick);
}

JMatrixCtrl::~JMatrixCtrl() = default;

bool JMatrixCtrl::Create(const QRect& rect, QWidget* parent) {
  if (parent == nullptr) return false;
  if (parentWidget() != parent) setParent(parent);
  setGeometry(rect);
  // A hidden widget gets its resize event only when shown; the grid is needed now.
  LayOut();
  // Leaving here on a first call keeps m_created false, so Tick() does nothing on a panel without
  // cells.
  if (m_columns == 0 || m_rows == 0) return false;
  m_created = true;
  // One clock reading starts both animations: the first rain step is due 80 ms after it, the first
  // reveal after the start delay.
  const qint64 now = m_clock->NowMs();
  m_nextRainMs = now + kRainStepMs;
  m_phase = Phase::kWaiting;
  m_phaseEndMs = now + m_startDelayMs;
  m_currentLine = -1;
  m_revealedCount = 0;
  m_sweepColumn = -1;
  m_glyphs.clear();
  show();
  // Under a parent that is still hidden, show() does not make the panel visible; showEvent()
  // starts the timer later.
  if (isVisible()) m_timer->start();
  PaintDirty();
  return true;
}

void JMatrixCtrl::SetStartDelay(int seconds) { m_startDelayMs = std::max(0, seconds) * 1000; }

void JMatrixCtrl::SetPageDelay(int seconds) { m_pageDelayMs = std::max(0, seconds) * 1000; }

void JMatrixCtrl::AddLine(const QString& text) {
  m_lines.append(text);
  // The block is centred, so one more line moves every line's row.
  PlaceLines();
  MarkAllDirty();
  // The panel is idle when a round found no text. A deadline of now lets the next Tick() start a
  // round. A line added during a hold stays unseen until the next round, because m_revealedCount
  // does not move.
  if (m_created && m_phase == Phase::kIdle && !text.isEmpty()) {
    m_phase = Phase::kWaiting;
    m_phaseEndMs = m_clock->NowMs();
  }
}

QRect JMatrixCtrl::CellRect(int row, int column) const {
  return QRect(m_gridOrigin + QPoint(column * m_cellSize.width(), row * m_cellSize.height()),
               m_cellSize);
}

int JMatrixCtrl::LineRow(int line) const {
  return (m_rows - static_cast<int>(m_lines.size())) / 2 + line;
}

// Centres one line by its own length. A line wider than the grid starts at a negative column: 45
// characters in 40 columns give -2, and both ends are cut off.
int JMatrixCtrl::LineColumn(int line) const {
  return (m_columns - static_cast<int>(m_lines.at(line).size())) / 2;
}

QString JMatrixCtrl::VisibleText(int line) const {
  if (line < 0 || line >= m_lines.size()) return {};
  const QString& text = m_lines.at(line);
  if (line < m_revealedCount) return text;
  if (line == CurrentLine()) {
    QString shown;
    shown.reserve(text.size());
    for (const Glyph& glyph : m_glyphs) shown.append(glyph.shown);
    return shown;
  }
  return QString(text.size(), u' ');
}

JMatrixCtrl::RainCell JMatrixCtrl::CellAt(int row, int column) const {
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return {};
  return m_cells[Index(row, column)];
}

void JMatrixCtrl::Tick() {
  if (!m_created) return;
  const qint64 now = m_clock->NowMs();
  RunRain(now);
  RunReveal(now);
  PaintDirty();
}

void JMatrixCtrl::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (m_buffer.isNull()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  painter.drawImage(0, 0, m_buffer);
}

void JMatrixCtrl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_created) m_timer->start();
}

void JMatrixCtrl::hideEvent(QHideEvent* event) {
  // The clock runs on while the panel is hidden. At the next Tick() the rain drops a long backlog,
  // while the reveal steps through its missed deadlines.
  m_timer->stop();
  QWidget::hideEvent(event);
}

void JMatrixCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Create() lays out before the widget is shown, so the resize event that comes with showing
  // finds a buffer of the right size; a second layout would wipe the rain.
  if (!m_created || m_buffer.deviceIndependentSize().toSize() == size()) return;
  LayOut();
  // The line in progress was timed for the old width.
  if (m_phase == Phase::kRevealing) BeginLine(m_currentLine, m_clock->NowMs());
  PaintDirty();
}

void JMatrixCtrl::PlaceLines() {
  m_rowLine.assign(m_rows, -1);
  for (int line = 0; line < m_lines.size(); ++line) {
    const int row = LineRow(line);
    if (row >= 0 && row < m_rows) m_rowLine[row] = line;
  }
}

// The order matters: PlaceLines() needs the new row count, and MarkAllDirty() takes its size from
// the cells that ResetRain() allocates.
void JMatrixCtrl::LayOut() {
  const QFontMetrics metrics(m_font);
  m_cellSize = QSize(metrics.averageCharWidth() + 2, kLineHeightPx);
  const QRect inner = rect().adjusted(kEdgePx, kEdgePx, -kEdgePx, -kEdgePx);
  // Only whole cells count, and the rest is split between both sides: 200 px with 9 px cells give
  // 22 columns, 2 px over and an origin moved by 1 px.
  m_columns = std::max(0, inner.width() / m_cellSize.width());
  m_rows = std::max(0, inner.height() / m_cellSize.height());
  m_gridOrigin = inner.topLeft() + QPoint((inner.width() - m_columns * m_cellSize.width()) / 2,
                                          (inner.height() - m_rows * m_cellSize.height()) / 2);
  PlaceLines();
  ResetRain();

  const qreal ratio = devicePixelRatioF();
  // The image is sized in device pixels, so at ratio 2 a 200 x 100 panel gets 400 x 200. Setting
  // the ratio on it lets the painting code keep using widget coordinates.
  m_buffer = QImage(size() * ratio, QImage::Format_RGB32);
  m_buffer.setDevicePixelRatio(ratio);
  m_buffer.fill(Qt::black);
  QPainter painter(&m_buffer);
  // The sunken border is drawn once per layout. Cells lie inside the kEdgePx margin, so repainting
  // them does not touch it.
  qDrawWinPanel(&painter, rect(), palette(), true);
  MarkAllDirty();
}

void JMatrixCtrl::ResetRain() {
  m_cells.assign(static_cast<size_t>(m_rows) * m_columns, RainCell{});
  // Streams and the flicker hold positions on the old grid, which could index past the end of the
  // new cells.
  m_streams.clear();
  m_flicker.reset();
}

void JMatrixCtrl::RunRain(qint64 now) {
  if (now - m_nextRainMs > kRainCatchUpMs) {
    // Skips whole steps so the rain keeps its 80 ms beat: 5000 ms behind moves the deadline by 62
    // steps, or 4960 ms, and the loop then runs the one step still due.
    m_nextRainMs += (now - m_nextRainMs) / kRainStepMs * kRainStepMs;
  }
  while (m_nextRainMs <= now) {
    StepRain(m_nextRainMs);
    m_nextRainMs += kRainStepMs;
  }
}

void JMatrixCtrl::StepRain(qint64 stepMs) {
  if (m_columns == 0 || m_rows == 0) return;
  for (auto it = m_streams.begin(); it != m_streams.end();) {
    Stream& stream = *it;
    RainCell& left = m_cells[Index(stream.row, stream.column)];
    if (stream.blank) {
      left = {};
    } else {
      // The cell the head leaves keeps its character and drops to a random trail green. The upper
      // bound of bounded() is exclusive, hence the + 1.
      left.green = static_cast<int>(m_random.bounded(kTrailGreenMin, kTrailGreenMax + 1));
    }
    MarkDirty(stream.row, stream.column);
    // The test comes after the recolouring, so the last head also turns into trail before its
    // stream is removed.
    if (stream.row >= stream.endRow) {
      it = m_streams.erase(it);
      continue;
    }
    ++stream.row;
    m_cells[Index(stream.row, stream.column)] =
        stream.blank ? RainCell{} : RainCell{RandomGlyph(), 255};
    MarkDirty(stream.row, stream.column);
    ++it;
  }
  // New streams start after the loop, so a new head stays one full step on its first row.
  StartStream();

  if (m_flicker) {
    // Marked in both cases: a running flicker changes its character, and an ended one must uncover
    // what lies under it.
    MarkDirty(m_flicker->cell.y(), m_flicker->cell.x());
    if (stepMs >= m_flicker->endMs) {
      m_flicker.reset();
    } else {
      m_flicker->glyph = RandomGlyph();
    }
  } else if (m_random.bounded(kFlickerOdds) == 0) {
    const QPoint cell(static_cast<int>(m_random.bounded(m_columns)),
                      static_cast<int>(m_random.bounded(m_rows)));
    m_flicker =
        Flicker{cell, RandomGlyph(), stepMs + m_random.bounded(kFlickerMinMs, kFlickerMaxMs + 1)};
    MarkDirty(cell.y(), cell.x());
  }
}

void JMatrixCtrl::StartStream() {
  const int column = static_cast<int>(m_random.bounded(m_columns));
  for (const Stream& stream : m_streams) {
    // A column carries at most one stream, so a step that picks a busy column starts none.
    if (stream.column == column) return;
  }
  Stream stream;
  stream.column = column;
  stream.row = m_random.bounded(2) == 0 ? 0 : static_cast<int>(m_random.bounded(m_rows));
  // The end row is never above the start row and never below the grid, which keeps the
  // ++stream.row in StepRain() in range. When both are equal the stream is removed at the next
  // step.
  stream.endRow = m_random.bounded(2) == 0 ? m_rows - 1
                                           : static_cast<int>(m_random.bounded(stream.row, m_rows));
  stream.blank = m_random.bounded(kStreamBlankOdds) == 0;
  m_cells[Index(stream.row, stream.column)] =
      stream.blank ? RainCell{} : RainCell{RandomGlyph(), 255};
  MarkDirty(stream.row, stream.column);
  m_streams.push_back(stream);
}

// Loops until the next deadline lies ahead, so one late call can pass through several phases. Each
// phase starts at the deadline of the one before, not at now: a hold that ended at 5000 and is
// seen at 5007 starts its round at 5000, so lateness does not add up.
void JMatrixCtrl::RunReveal(qint64 now) {
  for (;;) {
    switch (m_phase) {
      case Phase::kIdle:
        return;
      case Phase::kWaiting:
      case Phase::kHolding:
        if (now < m_phaseEndMs) return;
        StartRound(m_phaseEndMs);
        break;
      case Phase::kRevealing: {
        if (now < m_phaseEndMs) {
          ShowGlyphs(now);
          return;
        }
        const int row = LineRow(m_currentLine);
        if (m_sweepColumn >= 0) MarkDirty(row, m_sweepColumn);
        m_sweepColumn = -1;
        m_glyphs.clear();
        MarkLineDirty(m_currentLine);
        m_revealedCount = m_currentLine + 1;
        StartNextLine(m_phaseEndMs);
        break;
      }
    }
  }
}

void JMatrixCtrl::StartRound(qint64 at) {
  m_revealedCount = 0;
  m_currentLine = -1;
  // The text of the last round disappears at once, so each cell it covered must show the rain
  // again.
  MarkAllDirty();
  // Without a character to show a round would take no time and never end.
  if (!HasText()) {
    m_phase = Phase::kIdle;
    return;
  }
  StartNextLine(at);
}

void JMatrixCtrl::StartNextLine(qint64 at) {
  int line = m_currentLine + 1;
  while (line < m_lines.size() && m_lines.at(line).isEmpty()) ++line;
  m_revealedCount = line;
  if (line == m_lines.size()) {
    m_phase = Phase::kHolding;
    m_currentLine = -1;
    m_phaseEndMs = at + m_pageDelayMs;
    return;
  }
  BeginLine(line, at);
}

void JMatrixCtrl::BeginLine(int line, qint64 at) {
  m_phase = Phase::kRevealing;
  m_currentLine = line;
  m_lineStartMs = at;
  const QString& text = m_lines.at(line);
  const int first = LineColumn(line);
  // A line lasts at least until the block has crossed the whole grid, even if its text is short;
  // slow characters near the right edge can extend that.
  qint64 done = at + qint64{std::max(m_columns, 1)} * kSweepStepMs;
  m_glyphs.assign(text.size(), Glyph{});
  for (int i = 0; i < text.size(); ++i) {
    // With the first character in column 10, the block covers it from 300 to 330 ms and the
    // character appears at 330.
    Glyph& glyph = m_glyphs[i];
    // A character appears once the block has moved past its cell.
    glyph.appearMs = at + qint64{first + i + 1} * kSweepStepMs;
    const int changes = static_cast<int>(m_random.bounded(1, kMaxCharChanges + 1));
    // One change means the right character shows at once; 20 changes settle 190 ms after it
    // appears.
    glyph.settleMs = glyph.appearMs + qint64{changes - 1} * kCharStepMs;
    done = std::max(done, glyph.settleMs);
  }
  m_phaseEndMs = done;
  if (m_sweepColumn >= 0) MarkDirty(LineRow(line), m_sweepColumn);
  m_sweepColumn = 0;
  MarkLineDirty(line);
  MarkDirty(LineRow(line), 0);
}

void JMatrixCtrl::ShowGlyphs(qint64 now) {
  const int row = LineRow(m_currentLine);
  const qint64 step = (now - m_lineStartMs) / kSweepStepMs;
  // Past the last column the block is gone, while the last characters may still be changing.
  const int sweep = step < m_columns ? static_cast<int>(step) : -1;
  if (sweep != m_sweepColumn) {
    MarkDirty(row, m_sweepColumn);
    MarkDirty(row, sweep);
    m_sweepColumn = sweep;
  }
  const QString& text = m_lines.at(m_currentLine);
  const int first = LineColumn(m_currentLine);
  for (int i = 0; i < text.size(); ++i) {
    Glyph& glyph = m_glyphs[i];
    const QChar before = glyph.shown;
    const bool appearedBefore = glyph.appeared;
    if (now < glyph.appearMs) {
      glyph.appeared = false;
      glyph.shown = u' ';
    } else if (now >= glyph.settleMs) {
      glyph.appeared = true;
      glyph.shown = text.at(i);
    } else {
      glyph.appeared = true;
      const qint64 change = (now - glyph.appearMs) / kCharStepMs;
      // Draws a new random character once per 10 ms step, so a repeated call within a step changes
      // nothing. shownStep starts at -1, which makes step 0 draw one too.
      if (change != glyph.shownStep) {
        glyph.shownStep = change;
        glyph.shown = RandomGlyph();
      }
    }
    if (glyph.shown != before || glyph.appeared != appearedBefore) MarkDirty(row, first + i);
  }
}

bool JMatrixCtrl::HasText() const {
  return std::any_of(m_lines.begin(), m_lines.end(),
                     [](const QString& line) { return !line.isEmpty(); });
}

void JMatrixCtrl::MarkDirty(int row, int column) {
  // Callers rely on this check: they pass a sweep column of -1 and the cut-off ends of long lines.
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return;
  m_dirty[Index(row, column)] = true;
  m_anyDirty = true;
}

void JMatrixCtrl::MarkLineDirty(int line) {
  const int row = LineRow(line);
  const int first = LineColumn(line);
  for (int i = 0; i < m_lines.at(line).size(); ++i) MarkDirty(row, first + i);
}

void JMatrixCtrl::MarkAllDirty() {
  m_dirty.assign(m_cells.size(), true);
  m_anyDirty = !m_cells.empty();
}

void JMatrixCtrl::PaintDirty() {
  if (!m_anyDirty || m_buffer.isNull()) return;
  QPainter painter(&m_buffer);
  painter.setFont(m_font);
  QRect changed;
  for (int row = 0; row < m_rows; ++row) {
    for (int column = 0; column < m_columns; ++column) {
      if (!m_dirty[Index(row, column)]) continue;
      m_dirty[Index(row, column)] = false;
      PaintCell(painter, row, column);
      changed |= CellRect(row, column);
    }
  }
  m_anyDirty = false;
  // Asks Qt for one repaint of the rectangle around all changed cells; the image itself is already
  // up to date.
  update(changed);
}

// Layers from top to bottom are the light block, the text, the flicker and the rain; the first one
// present in the cell wins.
void JMatrixCtrl::PaintCell(QPainter& painter, int row, int column) const {
  const QRect cell = CellRect(row, column);
  const auto drawGlyph = [&](QChar glyph, const QColor& color) {
    if (glyph.isSpace()) return;
    painter.setPen(color);
    painter.drawText(cell, Qt::AlignCenter, QString(glyph));
  };
  if (m_phase == Phase::kRevealing && column == m_sweepColumn && row == LineRow(m_currentLine)) {
    painter.fillRect(cell, kTextColor);
    return;
  }
  painter.fillRect(cell, Qt::black);
  // Text hides the rain under it, spaces included, once its character has appeared.
  if (const int line = m_rowLine[row]; line >= 0) {
    const int i = column - LineColumn(line);
    if (i >= 0 && i < m_lines.at(line).size()) {
      if (line < m_revealedCount) {
        drawGlyph(m_lines.at(line).at(i), kTextColor);
        return;
      }
      if (line == CurrentLine() && m_glyphs[i].appeared) {
        drawGlyph(m_glyphs[i].shown, kTextColor);
        return;
      }
    }
  }
  if (m_flicker && m_flicker->cell == QPoint(column, row)) {
    drawGlyph(m_flicker->glyph, kHeadColor);
    return;
  }
  const RainCell& rain = m_cells[Index(row, column)];
  if (rain.green > 0) drawGlyph(rain.glyph, QColor(0, rain.green, 0));
}

QChar JMatrixCtrl::RandomGlyph() {
  // The first version drew codes above 127 in a Greek character set; Greek letters look the same.
  char16_t code;
  do {
    // The + 1 makes the last letter reachable: 57 codes are drawn from, and the unassigned one is
    // drawn again.
    code = static_cast<char16_t>(kFirstGlyph + m_random.bounded(kLastGlyph - kFirstGlyph + 1));
  } while (code == kUnassignedGlyph);
  return QChar(code);
}

}  // namespace tilvex
