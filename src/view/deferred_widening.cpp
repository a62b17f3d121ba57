#include "view/deferred_widening.h"

#include <optional>
#include <system_error>
#include <thread>

#include "assembly/compose.h"
#include "platform/commands.h"
#include "platform/cores.h"

namespace tilvex {

void DeferredWidening::BeforeCommand(uint32_t id) const {
  // Assemble Automatically composes the next picture from the images at their depth.
  const bool readsOnlyThePicture =
      id == ID_FILE_SAVE || (!m_readAfterSave && id == ID_ASSEMBLE_AUTOMATICALLY);
  if (!readsOnlyThePicture) Finish();
}

void DeferredWidening::Finish() const {
  if (!m_pending) return;
  WidenTiles();
  m_pending = false;
}

void DeferredWidening::DuringSave(const std::function<void()>& save) {
  std::optional<std::jthread> widening;
  if (m_pending && m_readAfterSave && AvailableCores() > 1) {
    try {
      widening.emplace([] { WidenTiles(); });
      m_pending = false;
    } catch (const std::system_error&) {
      // No thread: the images are widened when they are next read.
    }
  }
  save();
}

}  // namespace tilvex
