// The main window: the menu, the accelerators, the toolbar, the status bar and the strip view.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <map>
#include <string_view>

#include "app/strip_view.h"
#include "view/recent_files.h"

namespace tilvex {

// View > Toolbar and View > Status Bar.
inline constexpr uint32_t ID_VIEW_TOOLBAR = 59392;
inline constexpr uint32_t ID_VIEW_STATUS_BAR = 59393;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  CMainFrame(std::string_view settingsDirectory, RecentFileList recentFiles);

  CStripView& StripView() { return *m_view; }
  QAction* Action(uint32_t id) const;
  QToolBar* ToolBar() const { return m_toolBar; }
  QMenu* FileMenu() const { return m_fileMenu; }
  const RecentFileList& RecentFiles() const { return m_recentFiles; }
  // The message pane's idle text.
  QLabel* MessagePane() const { return m_messagePane; }
  QLabel* ZoomPane() const { return m_zoomPane; }

  // Opens a page as File > Open does after its dialog.
  void OpenPage(const QString& path);
  // Asks every command's enabling handler and greys what is disabled.
  void UpdateCommandUI();

 signals:
  void AboutRequested();
  void RecentFilesChanged();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* AddCommand(QMenu* menu, uint32_t id, std::string_view text, std::string_view prompt,
                      std::string_view tip, const QKeySequence& shortcut = {});
  void RunCommand(uint32_t id);
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void RebuildRecentFiles();
  void AddRecentFile(const QString& path);
  // A message in the message pane (its idle text for an empty one), painted at once.
  void ShowStatus(const QString& text);
  // What is under the pointer; over nothing, the view's last status text.
  void ShowPointerText(const QString& text);

  CStripView* m_view;
  QToolBar* m_toolBar = nullptr;
  QMenu* m_fileMenu = nullptr;
  QAction* m_recentPlaceholder = nullptr;
  QAction* m_recentSeparator = nullptr;
  std::vector<QAction*> m_recentActions;
  QLabel* m_messagePane = nullptr;
  QLabel* m_zoomPane = nullptr;
  QString m_statusText;
  std::map<uint32_t, QAction*> m_actions;
  RecentFileList m_recentFiles;
};

}  // namespace tilvex
