/*
 * Hosts the strip view in a Qt scroll area and works in both directions. Mouse, wheel, key and
 * resize events become small messages passed to m_view.Handle, while the view's requests for
 * dialogs, scroll ranges, repaints and status texts are carried out here or sent on as signals.
 * The total size is kept unzoomed and scaled when needed, but scroll positions count screen
 * pixels. During an open, ImagesLoaded installs an application-wide input filter, and OpenFinished
 * has to follow to remove it.
 */
#include "app/strip_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <iostream>

#include "app/app_settings.h"
#include "app/columns_dialog.h"
#include "app/option_dialog.h"
#include "app/qt_device_context.h"
#include "app/qt_text.h"
#include "platform/file_choice.h"
#include "view/status_text.h"
#include "view/zoom.h"

namespace tilvex {

namespace {

// Combines the buttons held during the event with the modifiers: a left press with Shift down
// gives MK_LBUTTON | MK_SHIFT.
uint32_t MouseFlags(const QMouseEvent& event) {
  uint32_t flags = 0;
  if (event.buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event.buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event.buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event.modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event.modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

// The view knows keys by their virtual-key codes.
uint32_t VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Backspace:
      return VK_BACK;
    default:
      // Qt's letter keys and the virtual-key codes are both the ASCII capitals, so 'A' is 65 in
      // each and a cast is enough. 0 marks a key the view is not told about.
      return key >= Qt::Key_A && key <= Qt::Key_Z ? static_cast<uint32_t>(key) : 0;
  }
}

}  // namespace

// While a page is opened the scan lets events through between images, so that the status bar is
// painted and Escape is seen; every other input is dropped, since nothing else may run then. A
// request to close the window stops the open, and is carried out once the open has ended.
class LoadInputFilter : public QObject {
 public:
  explicit LoadInputFilter(const QWidget* window) : m_window(window) {}

  bool cancelled() const { return m_cancelled; }
  bool closeRequested() const { return m_closeRequested; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A message the open shows is answered as usual; it blocks the window meanwhile.
    if (QApplication::activeModalWidget() != nullptr) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) m_cancelled = true;
        // Returning true ends delivery here, so the key reaches no widget.
        return true;
      case QEvent::Close:
        // A close can arrive at the widget or at its native QWindow, so both are compared. Closes
        // aimed at other objects are swallowed too, but do not stop the open.
        if (watched == m_window || watched == m_window->windowHandle()) {
          m_cancelled = true;
          m_closeRequested = true;
        }
        return true;
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      // Paints, timers and the rest pass, which is what lets the status bar redraw.
      default:
        return false;
    }
  }

 private:
  const QWidget* m_window;
  bool m_cancelled = false;
  bool m_closeRequested = false;
};

// Keeps the part before the first bar, since Qt reads the patterns from the parentheses: "Pages
// (*.txt)|*.txt" becomes "Pages (*.txt)". Without a bar, find returns npos and the whole text is
// kept.
QString QtFilter(std::string_view filter) {
  const size_t bar = filter.find('|');
  return ToQt(filter.substr(0, bar));
}

CStripView::CStripView(QWidget* parent, std::string_view settingsDirectory)
    : QAbstractScrollArea(parent), m_view(*this, settingsDirectory) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // Without tracking, move events come only while a button is held, and the pointer text would not
  // follow the mouse.
  viewport()->setMouseTracking(true);
  m_view.OnInitialUpdate();
}

// Defined here because the unique_ptr can delete a LoadInputFilter only where that class is
// complete.
CStripView::~CStripView() = default;

void CStripView::RunCommand(uint32_t id) {
  m_view.Handle(Command{id});
  // Sent after the handler has returned, so that listeners read the new state.
  emit StateChanged();
}

bool CStripView::IsCommandEnabled(uint32_t id) {
  CCmdUI cmdUI(id);
  m_view.OnUpdateCmdUI(cmdUI);
  return cmdUI.IsEnabled();
}

void CStripView::ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, "Tilvex", ToQt(text), QMessageBox::Ok, this);
  box.exec();
}

void CStripView::WriteConsoleLine(std::string_view line) { std::cout << line << std::endl; }

bool CStripView::AskYesNo(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::NoIcon, ToQt(caption), ToQt(text),
                  QMessageBox::Yes | QMessageBox::No, this);
  // Anything other than Yes, including closing the box, counts as no.
  return box.exec() == QMessageBox::Yes;
}

std::optional<FileChoice> CStripView::AskOpenFile(std::string_view filter) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The user may type the name of a file that does not exist; the scan reports it.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QtFilter(filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (const QString folder = LastFolder(); !folder.isEmpty()) dialog.setDirectory(folder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Reached only after acceptance, so a cancelled dialog leaves the remembered folder as it was.
  RememberFolderOf(dialog.selectedFiles().front());
  return FileChoiceFromPath(PathBytes(dialog.selectedFiles().front()));
}

std::optional<std::string> CStripView::AskSaveFile(std::string_view filter,
                                                   std::string_view initialName,
                                                   std::string_view defaultExtension) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QtFilter(filter));
  dialog.setDefaultSuffix(ToQt(defaultExtension));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (const QString folder = LastFolder(); !folder.isEmpty()) dialog.setDirectory(folder);
  dialog.selectFile(ToQt(initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  RememberFolderOf(dialog.selectedFiles().front());
  return PathBytes(dialog.selectedFiles().front());
}

// Starts in the remembered folder but, unlike the two file dialogs, does not update it with the
// choice.
std::optional<std::string> CStripView::AskFolder(std::string_view caption) {
  QFileDialog dialog(this, ToQt(caption));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (const QString folder = LastFolder(); !folder.isEmpty()) dialog.setDirectory(folder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathBytes(dialog.selectedFiles().front());
}

std::optional<std::string> CStripView::AskColumns(std::string_view prompt,
                                                  const std::vector<std::string>& choices) {
  CColumnsDialog dialog(this, ToQt(prompt), choices);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ColumnsText().toStdString();
}

std::optional<OptionChoice> CStripView::AskOptions(const OptionChoice& current) {
  COptionDialog dialog(this, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

void CStripView::Invalidate() { viewport()->update(); }

void CStripView::SetScrollSizes(Size total) {
  // Kept unzoomed, so that UpdateScrollBars can scale it afresh after each zoom change.
  m_total = total;
  UpdateScrollBars();
}

Point CStripView::GetScrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CStripView::SetCaption(std::string_view caption) { window()->setWindowTitle(ToQt(caption)); }

void CStripView::AddToRecentFiles(std::string_view path) { emit PageOpened(PathFromBytes(path)); }

Size CStripView::GetViewportSize() const {
  // The size the viewport would have with no scroll bars showing, so the answer does not change as
  // bars come and go. UpdateScrollBars uses the actual size instead.
  const QSize size = maximumViewportSize();
  return {size.width(), size.height()};
}

void CStripView::ZoomChanged(Point scroll) {
  // The ranges must come first, because setValue clamps to the current range. With a 600-pixel
  // viewport and a total growing from 1000 to 2000, a scroll to 900 would stop at 400 under the
  // old range; the new one reaches 1400.
  UpdateScrollBars();
  horizontalScrollBar()->setValue(scroll.x);
  verticalScrollBar()->setValue(scroll.y);
  viewport()->update();
  // Qualified because the signal of the same name hides the function that formats the factor.
  emit ZoomText(ToQt(tilvex::ZoomText(m_view.ZoomFactor())));
}

// Called repeatedly during an open; returns false once the filter has seen Escape or a close
// request. Those are noticed only while events are pumped, which happens on the first call and
// then when at least 40 ms have passed since the last pump ended. If calls come 15, 30 and 45 ms
// after a pump, only the third pumps again.
bool CStripView::ImagesLoaded(int32_t count) {
  constexpr qint64 kLoadRepaintMs = 40;
  if (!m_loadFilter) {
    m_loadFilter = std::make_unique<LoadInputFilter>(window());
    qApp->installEventFilter(m_loadFilter.get());
    // An invalid timer makes the first call pump at once, whatever an earlier open left in it.
    m_lastLoadRepaint.invalidate();
  }
  emit StatusText(ToQt(LoadingText(count)));
  if (!m_lastLoadRepaint.isValid() || m_lastLoadRepaint.elapsed() >= kLoadRepaintMs) {
    QCoreApplication::processEvents();
    m_lastLoadRepaint.start();
  }
  return !m_loadFilter->cancelled();
}

void CStripView::OpenFinished() {
  // Read before the reset, which destroys the filter and so lets input through again. The filter
  // is null if ImagesLoaded was not called, and then no close is pending.
  const bool closeRequested = m_loadFilter && m_loadFilter->closeRequested();
  m_loadFilter.reset();
  // Posted: the open's caller still runs, and a window closed before the event loop has started
  // would leave the program running.
  if (closeRequested) QTimer::singleShot(0, window(), [window = window()] { window->close(); });
}

void CStripView::SetStatusText(std::string_view text) { emit StatusText(ToQt(text)); }

void CStripView::UpdateScrollBars() {
  // A page is a tenth of the whole, a line a tenth of a page.
  const Size total = ScaleSize(m_total, m_view.ZoomFactor());
  const QSize visible = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // With a scaled width of 2000 and a viewport of 600, the range is 0 to 1400, the page step 200
  // and the line step 20. A total smaller than the viewport gives the range 0 to 0, and the steps
  // never fall below 1.
  h->setRange(0, std::max(0, total.cx - visible.width()));
  v->setRange(0, std::max(0, total.cy - visible.height()));
  h->setPageStep(std::max(1, total.cx / 10));
  v->setPageStep(std::max(1, total.cy / 10));
  h->setSingleStep(std::max(1, total.cx / 100));
  v->setSingleStep(std::max(1, total.cy / 100));
}

void CStripView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(viewport());
  const Point scroll = GetScrollPosition();
  // Moves the origin so that zoomed pixel 300 lands on the viewport's top edge when the vertical
  // bar stands at 300. The device context does the zooming itself, so the painter is not scaled
  // here.
  painter.translate(-scroll.x, -scroll.y);
  const QSize size = viewport()->size();
  const double zoom = m_view.ZoomFactor();
  QtDeviceContext dc(painter, zoom,
                     VisiblePictureRect(scroll, {size.width(), size.height()}, zoom));
  m_view.OnDraw(dc);
}

void CStripView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // The position is relative to the viewport, with no scroll offset added.
    m_view.Handle(LeftButtonDown{MouseFlags(*event), {at.x(), at.y()}});
  } else if (event->button() == Qt::RightButton) {
    m_view.Handle(RightButtonDown{MouseFlags(*event), {at.x(), at.y()}});
  }
  emit StateChanged();
  // Asked again after the press, which may have changed what lies under the pointer.
  ReportPointer(at);
  QAbstractScrollArea::mousePressEvent(event);
}

void CStripView::mouseMoveEvent(QMouseEvent* event) {
  ReportPointer(event->position().toPoint());
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CStripView::leaveEvent(QEvent* event) {
  // An empty text means that nothing is under the pointer.
  emit PointerText({});
  QAbstractScrollArea::leaveEvent(event);
}

void CStripView::ReportPointer(QPoint at) {
  emit PointerText(ToQt(m_view.Handle(PointerAt{{at.x(), at.y()}})));
}

void CStripView::wheelEvent(QWheelEvent* event) {
  const QPoint at = event->position().toPoint();
  uint32_t flags = 0;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  // True means the view used the turn, so the base class must not scroll as well. Otherwise the
  // event falls through to ordinary scrolling.
  if (m_view.Handle(WheelTurn{flags, event->angleDelta().y(), {at.x(), at.y()}})) {
    event->accept();
    emit StateChanged();
    // The content may have moved beneath a still mouse, which sends no move event.
    ReportPointer(at);
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void CStripView::keyPressEvent(QKeyEvent* event) {
  if (const uint32_t key = VirtualKey(event->key()); key != 0) {
    m_view.Handle(KeyDown{key});
    emit StateChanged();
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void CStripView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Ranges are refreshed before the view hears of the resize, so it finds scroll positions already
  // clamped to the new size.
  UpdateScrollBars();
  m_view.Handle(Resize{});
}

// Repaints the whole viewport; paintEvent reads the bars' new values, so the deltas are not
// needed.
void CStripView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

}  // namespace tilvex
