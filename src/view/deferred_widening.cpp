/*
 * Tracks whether the images still have to be widened and settles that once, before an input reads
 * them or beside a save. Replacing the images cancels the work.
 */
#include "view/deferred_widening.h"

#include <optional>
#include <system_error>
#include <thread>

#include "assembly/compose.h"
#include "platform/cores.h"

namespace tilvex {

void DeferredWidening::ReadyFor(ImageUse use) {
  switch (use) {
    case ImageUse::kReads:
      Finish();
      break;
    case ImageUse::kComposes:
      if (m_readAfterSave) Finish();
      break;
    case ImageUse::kReplaces:
      m_pending = false;
      break;
    case ImageUse::kNone:
    case ImageUse::kPictureOnly:
      break;
  }
}

void DeferredWidening::Finish() {
  if (!m_pending) return;
  WidenTiles();
  m_pending = false;
}

void DeferredWidening::DuringSave(const std::function<void()>& save) {
  std::optional<std::jthread> widening;
  if (m_pending && m_readAfterSave && AvailableCores() > 1) {
    try {
      // The jthread joins when this function returns, so the widening is over by then, even if the
      // save throws.
      widening.emplace([] { WidenTiles(); });
      m_pending = false;
    } catch (const std::system_error&) {
      // No thread: the images are widened when they are next read.
    }
  }
  save();
}

}  // namespace tilvex
