// Properties handed to a save: (tag, text) pairs in the order their tags were first set, at most
// one per tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tilvex {

enum ImagePropertyTag : uint32_t {
  // JPEG quality as decimal text; empty or "-1" keeps the default.
  SaveQuality = 500,
};

class ImagePropertySet {
 public:
  struct Entry {
    uint32_t tag = 0;
    std::string text;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Replaces the text of a tag already present; a new tag goes at the end.
  void Set(uint32_t tag, std::string_view text);
  // The tag's text, or nullptr when the tag is not set.
  const std::string* Find(uint32_t tag) const;
  const std::vector<Entry>& Entries() const { return m_entries; }

 private:
  std::vector<Entry> m_entries;
};

// The JPEG quality to save with: 80, unless SaveQuality holds other text than "" or "-1"; that
// text is read as atoi reads it. The result is always within 1..100.
int JpegQuality(const ImagePropertySet& properties);

}  // namespace tilvex
