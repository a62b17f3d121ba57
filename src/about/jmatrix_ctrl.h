// The About box's credits panel: characters fall in columns on a black grid while the credit lines
// are revealed one by one, held, and revealed again. Every step is taken from a MatrixClock, so a
// test can move time by hand and call Tick() instead of waiting.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTimer;

namespace tilvex {

class MatrixClock {
 public:
  virtual ~MatrixClock();
  virtual qint64 NowMs() const = 0;
};

// Milliseconds since it was made, from the monotonic clock.
class SteadyMatrixClock final : public MatrixClock {
 public:
  SteadyMatrixClock();
  qint64 NowMs() const override;

 private:
  QElapsedTimer m_timer;
};

// Time that only moves when told to.
class ManualMatrixClock final : public MatrixClock {
 public:
  qint64 NowMs() const override { return m_nowMs; }
  void SetMs(qint64 ms) { m_nowMs = ms; }
  void AdvanceMs(qint64 ms) { m_nowMs += ms; }

 private:
  qint64 m_nowMs = 0;
};

class JMatrixCtrl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 10;
  static constexpr int kRainStepMs = 80;
  static constexpr int kSweepStepMs = 30;
  static constexpr int kCharStepMs = 10;
  static constexpr int kMaxCharChanges = 20;
  static constexpr int kDefaultDelaySeconds = 1;
  // The font was asked for by its 14 px line, as Windows sizes fonts by cell height; a Courier's
  // em is 12 px of that. Fonts with a taller line spacing would not fit 17 lines, so rows use
  // the 14 px line, not the metrics.
  static constexpr int kLineHeightPx = 14;
  static constexpr int kFontEmPx = 12;
  static constexpr int kEdgePx = 2;
  static constexpr int kTrailGreenMin = 75;
  static constexpr int kTrailGreenMax = 150;

  // One cell of the falling characters; green 0 is an empty cell, 255 a stream's head.
  struct RainCell {
    QChar glyph;
    int green = 0;
  };
  struct Stream {
    int column = 0;
    int row = 0;  // where the head is
    int endRow = 0;
    bool blank = false;
    bool operator==(const Stream&) const = default;
  };
  struct Flicker {
    QPoint cell;  // x is the column, y the row
    QChar glyph;
    qint64 endMs = 0;
  };

  // The clock is not owned and must outlive the panel; without one the panel keeps its own
  // steady clock. Nothing moves until Create().
  explicit JMatrixCtrl(QWidget* parent = nullptr, MatrixClock* clock = nullptr);
  ~JMatrixCtrl() override;

  // Places the panel at rect in parent, lays out the grid, starts the rain and arms the first
  // reveal after the start delay in force now. False when parent is null or rect cannot hold a
  // single cell.
  bool Create(const QRect& rect, QWidget* parent);
  // Only read by Create(): a later call does not move a reveal that is already armed.
  void SetStartDelay(int seconds);
  // How long the whole text stays after its last line is complete.
  void SetPageDelay(int seconds);
  void AddLine(const QString& text);
  const QStringList& Lines() const { return m_lines; }

  // Runs every rain step and reveal step that is due on the clock, then repaints what changed.
  // The panel's timer calls it every kTickMs while the panel is shown.
  void Tick();
  // Makes the random characters, streams and flickers repeatable.
  void SeedRandom(quint32 seed) { m_random.seed(seed); }

  // The state as of the last Tick(), for tests.
  int Columns() const { return m_columns; }
  int Rows() const { return m_rows; }
  const QFont& CellFont() const { return m_font; }
  QSize CellSize() const { return m_cellSize; }
  QRect CellRect(int row, int column) const;
  int LineRow(int line) const;
  int LineColumn(int line) const;
  // Lines complete so far in this round (empty ones count as soon as they are reached).
  int RevealedLineCount() const { return m_revealedCount; }
  // The line being revealed, or -1 while waiting or holding.
  int CurrentLine() const { return m_phase == Phase::kRevealing ? m_currentLine : -1; }
  // The column of the light block, or -1 when no block is on the panel.
  int SweepColumn() const { return m_sweepColumn; }
  bool IsHolding() const { return m_phase == Phase::kHolding; }
  // What line shows now, one character per character of the line; a space where none shows yet.
  QString VisibleText(int line) const;
  int ActiveStreamCount() const { return static_cast<int>(m_streams.size()); }
  const std::vector<Stream>& Streams() const { return m_streams; }
  RainCell CellAt(int row, int column) const;
  const std::optional<Flicker>& CurrentFlicker() const { return m_flicker; }
  const QImage& Buffer() const { return m_buffer; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class Phase { kIdle, kWaiting, kRevealing, kHolding };
  struct Glyph {
    qint64 appearMs = 0;
    qint64 settleMs = 0;
    qint64 shownStep = -1;
    QChar shown = u' ';
    bool appeared = false;
  };

  void LayOut();
  // Which line each row shows, for the lines and rows there are now.
  void PlaceLines();
  void ResetRain();
  void RunRain(qint64 now);
  void StepRain(qint64 stepMs);
  void StartStream();
  void RunReveal(qint64 now);
  void StartRound(qint64 at);
  void StartNextLine(qint64 at);
  void BeginLine(int line, qint64 at);
  void ShowGlyphs(qint64 now);
  bool HasText() const;
  void MarkDirty(int row, int column);
  void MarkLineDirty(int line);
  void MarkAllDirty();
  void PaintDirty();
  void PaintCell(QPainter& painter, int row, int column) const;
  QChar RandomGlyph();
  int Index(int row, int column) const { return row * m_columns + column; }

  std::unique_ptr<MatrixClock> m_ownClock;
  MatrixClock* m_clock;
  QTimer* m_timer;
  QRandomGenerator m_random;
  QFont m_font;
  bool m_created = false;

  QStringList m_lines;
  int m_startDelayMs = kDefaultDelaySeconds * 1000;
  int m_pageDelayMs = kDefaultDelaySeconds * 1000;

  int m_columns = 0;
  int m_rows = 0;
  QSize m_cellSize;
  QPoint m_gridOrigin;
  std::vector<int> m_rowLine;  // the line drawn on each row, or -1

  Phase m_phase = Phase::kIdle;
  qint64 m_phaseEndMs = 0;
  qint64 m_lineStartMs = 0;
  int m_currentLine = -1;
  int m_revealedCount = 0;
  int m_sweepColumn = -1;
  std::vector<Glyph> m_glyphs;  // the current line's characters

  std::vector<RainCell> m_cells;
  std::vector<Stream> m_streams;
  std::optional<Flicker> m_flicker;
  qint64 m_nextRainMs = 0;

  QImage m_buffer;
  std::vector<bool> m_dirty;
  bool m_anyDirty = false;
};

}  // namespace tilvex
