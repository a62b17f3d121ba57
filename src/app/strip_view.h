// The scrolling window that shows the view: it paints CTilvexView::OnDraw at the view's zoom,
// passes clicks, keys and commands to it, and answers its questions with real dialogs.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <memory>
#include <string_view>

#include "platform/view_host.h"
#include "view/tilvex_view.h"

namespace tilvex {

class LoadInputFilter;

class CStripView : public QAbstractScrollArea, public ViewHost {
  Q_OBJECT

 public:
  CStripView(QWidget* parent, std::string_view settingsDirectory);
  ~CStripView() override;

  CTilvexView& View() { return m_view; }
  Size ScrollSize() const { return m_total; }

  // Runs a command of the view the way the menu does (nothing when it is disabled), then says
  // that the state may have changed.
  void RunCommand(uint32_t id);
  bool IsCommandEnabled(uint32_t id);

  // ViewHost
  void ShowMessage(std::string_view text) override;
  void WriteConsoleLine(std::string_view line) override;
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  std::optional<FileChoice> AskOpenFile(std::string_view filter) override;
  std::optional<std::string> AskSaveFile(std::string_view filter, std::string_view initialName,
                                         std::string_view defaultExtension) override;
  std::optional<std::string> AskColumns(std::string_view prompt,
                                        const std::vector<std::string>& choices) override;
  std::optional<OptionChoice> AskOptions(const OptionChoice& current) override;
  void Invalidate() override;
  void SetScrollSizes(Size total) override;
  Point GetScrollPosition() const override;
  void SetCaption(std::string_view caption) override;
  void AddToRecentFiles(std::string_view path) override;
  Size GetViewportSize() const override;
  void ZoomChanged(Point scroll) override;
  // Shows the progress at once and looks for Escape or a request to close the window; every
  // other input waits for the open.
  bool ImagesLoaded(int32_t count) override;
  void OpenFinished() override;
  void SetStatusText(std::string_view text) override;
  std::optional<std::string> AskFolder(std::string_view caption) override;

 signals:
  // Something the enabling of commands depends on may have changed.
  void StateChanged();
  void PageOpened(const QString& path);
  // What the status bar should say now (empty: its idle text); it is to be shown at once.
  void StatusText(const QString& text);
  // What is under the pointer (empty over nothing).
  void PointerText(const QString& text);
  void ZoomText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollBars();
  void ReportPointer(QPoint at);

  CTilvexView m_view;
  Size m_total{0, 0};
  // Set while a page is being opened.
  std::unique_ptr<LoadInputFilter> m_loadFilter;
  // When the window last caught up with the images loaded; more often than this is not seen,
  // and each time costs a round trip to the window system.
  QElapsedTimer m_lastLoadRepaint;
};

// "Name (*.ext)|*.ext||" as Qt writes a file-type filter: "Name (*.ext)".
QString QtFilter(std::string_view filter);

}  // namespace tilvex
