// Composing a picture turns every image to 32 bits. The view has it leave them at their depth and
// widens them where it costs the user nothing: on another core while the picture is saved (the
// encoding reads only the picture), or just before anything else reads the images.
#pragma once

#include <cstdint>
#include <functional>

namespace tilvex {

class DeferredWidening {
 public:
  // Composing has just left the images at their depth.
  void Defer() { m_pending = true; }
  // The images were replaced: nothing is left to widen.
  void Drop() { m_pending = false; }
  // Off when nothing looks at the images after a save (a process that ends once it has saved):
  // then they are widened only when they are read again, not beside a save nor for the next
  // automatically assembled picture.
  void SetImagesReadAfterSave(bool read) { m_readAfterSave = read; }

  // What every command runs first: the images are widened now unless the command reads only the
  // picture or composes from the images at their depth.
  void BeforeCommand(uint32_t id) const;
  // Widens the images now if they were left at their depth.
  void Finish() const;
  // Runs the save, widening the images on another core meanwhile when they will be read again.
  void DuringSave(const std::function<void()>& save);

 private:
  // Mutable: reading the images (the pointer's text names an image's depth) widens them first.
  mutable bool m_pending = false;
  bool m_readAfterSave = true;
};

}  // namespace tilvex
