#include "output/image_property_set.h"

#include <algorithm>

namespace tilvex {

namespace {

constexpr int kDefaultJpegQuality = 80;

// atoi without its undefined overflow: leading white space, a sign, then digits. Anything past
// 100 is clamped by the caller, so the magnitude stops growing there.
int LeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), 1000);
  }
  return negative ? -value : value;
}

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
  return std::clamp(quality, 1, 100);
}

}  // namespace tilvex
