// Composing a picture turns every image to 32 bits. The view has it leave them at their depth and
// widens them where it costs the user nothing: on another core while the picture is saved (the
// encoding reads only the picture), or just before anything else reads the images.
#pragma once

#include <functional>

namespace tilvex {

// What an input does with the images, which decides whether they are widened before it.
enum class ImageUse {
  // It does not look at them (the wheel, a resize, a right click).
  kNone,
  // It reads or moves them: they are widened first.
  kReads,
  // It reads only the composed picture (Save), and widens them beside itself.
  kPictureOnly,
  // It composes a new picture from them at their depth (Assemble Automatically).
  kComposes,
  // It replaces them (a page opened): nothing is left to widen.
  kReplaces,
};

class DeferredWidening {
 public:
  // Composing has just left the images at their depth.
  void Defer() { m_pending = true; }
  // Off when nothing looks at the images after a save (a process that ends once it has saved):
  // then they are widened only when they are read again, not beside a save nor for the next
  // automatically assembled picture.
  void SetImagesReadAfterSave(bool read) { m_readAfterSave = read; }

  // Brings the images to the depth the input sees them at: widened now if it reads them, or if
  // it composes anew and they will be read after that.
  void ReadyFor(ImageUse use);
  // Runs the save, widening the images on another core meanwhile when they will be read again.
  void DuringSave(const std::function<void()>& save);

 private:
  void Finish();

  bool m_pending = false;
  bool m_readAfterSave = true;
};

}  // namespace tilvex
