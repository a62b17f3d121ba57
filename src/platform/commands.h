// Command ids of the menus, the toolbar and the accelerators, and the object that a command's
// enabling handler fills in.
#pragma once

#include <cstdint>

namespace tilvex {

enum CommandId : uint32_t {
  // The program's own commands.
  ID_START_AUTO_ATTACH = 32771,
  ID_CONTINUE_ATTACHING = 32772,
  ID_DETACH_ALL = 32773,
  ID_DELETE_SELECTED = 32778,
  ID_DELETE_BACK = 32779,
  ID_MAKE_FIRST = 32783,
  ID_SETTINGS = 32785,
  ID_VIEW_ZOOM_IN = 32790,
  ID_VIEW_ZOOM_OUT = 32791,
  ID_VIEW_ACTUAL_SIZE = 32792,
  ID_VIEW_FIT_TO_WINDOW = 32793,
  ID_ASSEMBLE_AUTOMATICALLY = 32794,
  ID_SAVE_ALL_IMAGES = 32795,
  // The standard commands.
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_SAVE = 57603,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
};

// Filled in by an enabling handler before a command is shown or run. A command whose handler
// leaves it disabled is greyed in the menu and toolbar and does not run.
class CCmdUI {
 public:
  explicit CCmdUI(uint32_t id) : m_nID(id) {}

  void Enable(bool on = true) { m_enabled = on; }

  uint32_t Id() const { return m_nID; }
  bool IsEnabled() const { return m_enabled; }

 private:
  uint32_t m_nID;
  bool m_enabled = true;
};

}  // namespace tilvex
