/*
 * Keeps tagged save properties in a short list searched from the front, and derives the JPEG
 * quality from one of them.
 */
#include "output/image_property_set.h"

#include <algorithm>

#include "platform/leading_integer.h"

namespace tilvex {

namespace {

constexpr int kDefaultJpegQuality = 80;

}  // namespace

void ImagePropertySet::Set(uint32_t tag, std::string_view text) {
  for (Entry& entry : m_entries) {
    if (entry.tag == tag) {
      entry.text = text;
      return;
    }
  }
  m_entries.push_back({tag, std::string(text)});
}

const std::string* ImagePropertySet::Find(uint32_t tag) const {
  for (const Entry& entry : m_entries) {
    if (entry.tag == tag) return &entry.text;
  }
  return nullptr;
}

int JpegQuality(const ImagePropertySet& properties) {
  int quality = kDefaultJpegQuality;
  const std::string* text = properties.Find(SaveQuality);
  if (text != nullptr && !text->empty() && *text != "-1") quality = LeadingInteger(*text);
  // Text that does not start with a number reads as 0 and so becomes 1, the lowest quality, not
  // the default; "250" becomes 100.
  return std::clamp(quality, 1, 100);
}

}  // namespace tilvex
