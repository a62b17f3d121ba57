/*
 * Builds the main window around one view and connects the two. Menu items and toolbar buttons
 * share one action per command id; a triggered action goes to RunCommand(), which deals with the
 * window's own commands and passes the rest to the view. The view's signals bring back state
 * changes, status texts and opened pages. The menus must be built before the toolbar and the
 * status bar, which look up their actions in m_actions.
 */
#include "app/main_frame.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

#include "app/qt_text.h"
#include "platform/file_choice.h"

namespace tilvex {

namespace {

// A toolbar picture: the desktop theme's where it has one, else our own.
QIcon ToolIcon(const char* theme, const char* own) {
  return QIcon::fromTheme(theme, QIcon(QString(":/toolbar/") + own + ".png"));
}

// Takes only a local file whose name ends in the page extension, in upper or lower case.
bool IsPage(const QUrl& url) {
  return url.isLocalFile() && url.toLocalFile().endsWith(ToQt(kPageExtension), Qt::CaseInsensitive);
}

}  // namespace

CMainFrame::CMainFrame(std::string_view settingsDirectory, RecentFileList recentFiles)
    : m_view(new CStripView(this, settingsDirectory)), m_recentFiles(std::move(recentFiles)) {
  setCentralWidget(m_view);
  setWindowIcon(QIcon(":/tilvex.png"));
  setAcceptDrops(true);
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  // Needs the placeholder and the separator that BuildMenus() puts into the File menu.
  RebuildRecentFiles();
  connect(m_view, &CStripView::StateChanged, this, &CMainFrame::UpdateCommandUI);
  connect(m_view, &CStripView::PageOpened, this, &CMainFrame::AddRecentFile);
  connect(m_view, &CStripView::StatusText, this, &CMainFrame::ShowStatus);
  connect(m_view, &CStripView::PointerText, this, &CMainFrame::ShowPointerText);
  // Goes straight to the label, so it can only be connected once BuildStatusBar() has made the
  // pane.
  connect(m_view, &CStripView::ZoomText, m_zoomPane, &QLabel::setText);
  setWindowTitle("Untitled - Tilvex");

  // Centred on the primary screen's work area, at the size a new window gets.
  resize(900, 600);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The size is cut to the work area before centring: on an area of 800 x 560 the window gets
    // just that instead of 900 x 600.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                    size().boundedTo(screen->availableGeometry().size()),
                                    screen->availableGeometry()));
  }
  UpdateCommandUI();
}

// Returns null for an id without a command, where the m_actions.at() calls in this class would
// throw.
QAction* CMainFrame::Action(uint32_t id) const {
  const auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

QAction* CMainFrame::AddCommand(QMenu* menu, uint32_t id, std::string_view text,
                                std::string_view prompt, std::string_view tip,
                                const QKeySequence& shortcut) {
  // The text after the tab is what the menu shows as the key; the shortcut is what works.
  auto* action = new QAction(ToQt(text), this);
  action->setStatusTip(ToQt(prompt));
  // Without a tip of its own, Qt derives the tool tip from the action's text.
  if (!tip.empty()) action->setToolTip(ToQt(tip));
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  action->setShortcutVisibleInContextMenu(false);
  connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
  menu->addAction(action);
  // The map is how the toolbar, the status bar and UpdateCommandUI() find this action again.
  m_actions[id] = action;
  return action;
}

void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  m_fileMenu = bar->addMenu("&File");
  AddCommand(m_fileMenu, ID_FILE_NEW, "&New\tCtrl+N", "Create a new document", "New",
             QKeySequence(Qt::CTRL | Qt::Key_N));
  AddCommand(m_fileMenu, ID_FILE_OPEN, "&Open...\tCtrl+O", "Open an existing document", "Open",
             QKeySequence(Qt::CTRL | Qt::Key_O));
  AddCommand(m_fileMenu, ID_FILE_SAVE, "&Save\tCtrl+S", "Save the active document", "Save",
             QKeySequence(Qt::CTRL | Qt::Key_S));
  AddCommand(m_fileMenu, ID_SAVE_ALL_IMAGES, "Save &All Images...",
             "Write every image of the page, with its exact bytes, into a folder",
             "Save All Images");
  m_fileMenu->addSeparator();
  // This disabled entry stands in for the list while it is empty; RebuildRecentFiles() shows and
  // hides it.
  m_recentPlaceholder = m_fileMenu->addAction("Recent File");
  m_recentPlaceholder->setEnabled(false);
  // Recent files are inserted in front of this separator, so it has to stay in the menu.
  m_recentSeparator = m_fileMenu->addSeparator();
  AddCommand(m_fileMenu, ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents",
             "Exit");

  QMenu* edit = bar->addMenu("&Edit");
  // Del and BkSpace are only menu text in these two commands: no shortcut is passed, so the
  // actions do not claim the keys.
  AddCommand(edit, ID_DELETE_SELECTED, "Delete &Selected\tDel", "Delete selected image",
             "Delete Selected ");
  AddCommand(edit, ID_DELETE_BACK, "Delete &Back\tBkSpace", "Delete image before selected",
             "Delete Back");
  edit->addSeparator();
  AddCommand(edit, ID_MAKE_FIRST, "Make First\tCtrl+A", "Make selected image first", "Make First",
             QKeySequence(Qt::CTRL | Qt::Key_A));

  QMenu* process = bar->addMenu("&Process");
  AddCommand(process, ID_START_AUTO_ATTACH, "&Start auto attach\tCtrl+Z", "Attach first row",
             "Start auto attach", QKeySequence(Qt::CTRL | Qt::Key_Z));
  AddCommand(process, ID_CONTINUE_ATTACHING, "&Continue Attaching\tCtrl+X",
             "Continue Attaching process", "Continue Attaching ",
             QKeySequence(Qt::CTRL | Qt::Key_X));
  AddCommand(process, ID_ASSEMBLE_AUTOMATICALLY, "&Assemble Automatically\tCtrl+G",
             "Find the pictures of the page and assemble the largest; again for the next one",
             "Assemble Automatically", QKeySequence(Qt::CTRL | Qt::Key_G));
  process->addSeparator();
  AddCommand(process, ID_DETACH_ALL, "&Detach All\tCtrl+D", "Detaching Images", "Detach All",
             QKeySequence(Qt::CTRL | Qt::Key_D));

  QMenu* view = bar->addMenu("&View");
  AddCommand(view, ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar", "Toggle ToolBar")
      ->setCheckable(true);
  AddCommand(view, ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar",
             "Toggle StatusBar")
      ->setCheckable(true);
  view->addSeparator();
  // Two shortcuts, because on many keyboards plus is Shift with the equals key; Ctrl with that key
  // then works without Shift.
  AddCommand(view, ID_VIEW_ZOOM_IN, "Zoom &In\tCtrl++", "Show the pictures larger", "Zoom In")
      ->setShortcuts(
          {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  AddCommand(view, ID_VIEW_ZOOM_OUT, "Zoom &Out\tCtrl+-", "Show the pictures smaller", "Zoom Out",
             QKeySequence(Qt::CTRL | Qt::Key_Minus));
  AddCommand(view, ID_VIEW_ACTUAL_SIZE, "&Actual Size\tCtrl+0", "Show the pictures at 100%",
             "Actual Size", QKeySequence(Qt::CTRL | Qt::Key_0));
  AddCommand(view, ID_VIEW_FIT_TO_WINDOW, "&Fit to Window\tF",
             "Show the whole strip or picture in the window", "Fit to Window",
             QKeySequence(Qt::Key_F));
  view->addSeparator();
  AddCommand(view, ID_SETTINGS, "S&ettings", "", "");

  QMenu* help = bar->addMenu("&Help");
  AddCommand(help, ID_APP_ABOUT, "&About Tilvex...",
             "Display program information, version number and copyright", "About");

  for (QMenu* menu : {m_fileMenu, edit, process, view, help}) {
    // Refreshes the enabled and checked states just before a menu opens.
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
  }
}

void CMainFrame::BuildToolBar() {
  m_toolBar = new QToolBar("Standard", this);
  m_toolBar->setObjectName("toolbar");
  m_toolBar->setMovable(true);
  m_toolBar->setFloatable(true);
  m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  m_toolBar->setIconSize(QSize(16, 16));
  // One row per button: the command, the theme's icon name and the name of our own picture. An id
  // of 0 stands for a separator.
  const struct {
    uint32_t id;
    const char* theme;
    const char* own;
  } buttons[] = {
      {ID_FILE_NEW, "document-new", "new"},
      {ID_FILE_OPEN, "document-open", "open"},
      {ID_FILE_SAVE, "document-save", "save"},
      {0, nullptr, nullptr},
      {ID_DELETE_SELECTED, "edit-delete", "delete-selected"},
      {ID_DELETE_BACK, "edit-clear", "delete-back"},
      {ID_MAKE_FIRST, "go-first", "make-first"},
      {0, nullptr, nullptr},
      {ID_START_AUTO_ATTACH, "media-playback-start", "start-auto-attach"},
      {ID_CONTINUE_ATTACHING, "media-seek-forward", "continue-attaching"},
      {ID_ASSEMBLE_AUTOMATICALLY, "media-skip-forward", "assemble-automatically"},
      {ID_DETACH_ALL, "view-restore", "detach-all"},
  };
  for (const auto& button : buttons) {
    if (button.id == 0) {
      m_toolBar->addSeparator();
      continue;
    }
    // This is the same action as in the menu, so enabling or disabling it affects both. A button
    // whose command was not added to a menu would throw here.
    QAction* action = m_actions.at(button.id);
    action->setIcon(ToolIcon(button.theme, button.own));
    m_toolBar->addAction(action);
  }
  addToolBar(Qt::TopToolBarArea, m_toolBar);
  QAction* toggle = m_actions.at(ID_VIEW_TOOLBAR);
  // The toolbar can also be hidden without RunCommand(), as through the main window's context
  // menu, and the check mark must follow.
  connect(m_toolBar, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
  // setChecked() does not emit triggered, so this sets the mark without running the command.
  toggle->setChecked(true);
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  // Command prompts come and go over this pane; it shows "Ready" in between.
  m_messagePane = new QLabel("Ready", bar);
  // The stretch of 1 gives this pane all the spare width and pushes the others to the right.
  bar->addWidget(m_messagePane, 1);
  m_zoomPane = new QLabel("100%", bar);
  m_zoomPane->setObjectName("zoom");
  m_zoomPane->setFrameShape(QFrame::Panel);
  m_zoomPane->setFrameShadow(QFrame::Sunken);
  m_zoomPane->setToolTip("Zoom");
  // Permanent widgets stay visible while a command prompt covers the message pane.
  bar->addPermanentWidget(m_zoomPane);
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* pane = new QLabel(indicator, bar);
    pane->setObjectName(indicator);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    // The lock keys' states are not known to us here, so the indicators show greyed.
    pane->setEnabled(false);
    bar->addPermanentWidget(pane);
  }
  m_actions.at(ID_VIEW_STATUS_BAR)->setChecked(true);
}

void CMainFrame::RunCommand(uint32_t id) {
  switch (id) {
    case ID_APP_EXIT:
      close();
      return;
    case ID_APP_ABOUT:
      emit AboutRequested();
      return;
    case ID_VIEW_TOOLBAR:
      // isHidden() tells whether the bar itself was hidden. isVisible() would also be false while
      // the window is not shown, and the toggle would go the wrong way.
      m_toolBar->setHidden(!m_toolBar->isHidden());
      break;
    case ID_VIEW_STATUS_BAR:
      statusBar()->setHidden(!statusBar()->isHidden());
      break;
    default:
      m_view->RunCommand(id);
      return;  // the view reports its state change
  }
  UpdateCommandUI();
}

void CMainFrame::UpdateCommandUI() {
  for (const auto& [id, action] : m_actions) {
    // Commands the view does not handle keep the enabled state they have.
    if (CTilvexView::HandlesCommand(id)) action->setEnabled(m_view->IsCommandEnabled(id));
  }
  // Triggering a checkable action flips its mark by itself; setting it from the bar's real state
  // keeps the two from drifting apart.
  m_actions.at(ID_VIEW_TOOLBAR)->setChecked(!m_toolBar->isHidden());
  m_actions.at(ID_VIEW_STATUS_BAR)->setChecked(!statusBar()->isHidden());
}

// Shared by the recent files and by dropped files. The recent list is not touched here; that
// happens when the view emits PageOpened.
void CMainFrame::OpenPage(const QString& path) {
  m_view->View().Handle(PageChosen{FileChoiceFromPath(PathBytes(path))});
  UpdateCommandUI();
}

void CMainFrame::ShowStatus(const QString& text) {
  // Kept so that ShowPointerText() can restore it when the pointer leaves the pictures.
  m_statusText = text;
  m_messagePane->setText(text.isEmpty() ? "Ready" : text);
  // Paints at once instead of waiting for the event loop, so the text is seen even if long work
  // follows.
  m_messagePane->repaint();
}

void CMainFrame::ShowPointerText(const QString& text) {
  // Off the pictures the pane goes back to what the view last said, such as which picture the
  // automatic assembly shows.
  const QString& shown = text.isEmpty() ? m_statusText : text;
  // Pointer text is not stored, so it never replaces the status it covers.
  m_messagePane->setText(shown.isEmpty() ? "Ready" : shown);
}

void CMainFrame::AddRecentFile(const QString& path) {
  m_recentFiles.Add(PathBytes(path));
  // The menu is rebuilt before the signal goes out, so receivers find the list and the menu in
  // step.
  RebuildRecentFiles();
  emit RecentFilesChanged();
}

void CMainFrame::RebuildRecentFiles() {
  for (QAction* action : m_recentActions) {
    m_fileMenu->removeAction(action);
    // The action may be the one being triggered right now: choosing a recent file can lead through
    // OpenPage() and PageOpened back to here. Deleting it directly would destroy the sender of a
    // running signal.
    action->deleteLater();
  }
  m_recentActions.clear();
  const auto texts = m_recentFiles.MenuTexts();
  m_recentPlaceholder->setVisible(texts.empty());
  for (size_t i = 0; i < texts.size(); ++i) {
    auto* action = new QAction(ToQt(texts[i]), this);
    action->setStatusTip("Open this document");
    // The path is copied into the handler, because the index may belong to another file once the
    // list changes. This relies on MenuTexts() and Paths() having the same order.
    const QString path = PathFromBytes(m_recentFiles.Paths()[i]);
    connect(action, &QAction::triggered, this, [this, path] { OpenPage(path); });
    // Inserting each one before the separator keeps the list's order from top to bottom.
    m_fileMenu->insertAction(m_recentSeparator, action);
    m_recentActions.push_back(action);
  }
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  const auto urls = event->mimeData()->urls();
  // Without acceptance here Qt sends no drop, so several files at once or another kind of file are
  // turned away during the drag.
  if (urls.size() == 1 && IsPage(urls.front())) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const auto urls = event->mimeData()->urls();
  // Tests the dropped data itself again rather than relying on what was seen when the drag
  // entered.
  if (urls.size() != 1 || !IsPage(urls.front())) return;
  event->acceptProposedAction();
  OpenPage(urls.front().toLocalFile());
}

}  // namespace tilvex
