// The File menu's list of recently opened pages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tilvex {

inline constexpr size_t kRecentFileCount = 4;
inline constexpr size_t kRecentFileMenuWidth = 30;

// Most recent first, at most kRecentFileCount, no path twice.
class RecentFileList {
 public:
  explicit RecentFileList(std::vector<std::string> paths = {});

  void Add(std::string_view path);
  void Remove(std::string_view path);
  const std::vector<std::string>& Paths() const { return m_paths; }
  // "&1 <path shortened to fit the menu>", one per entry.
  std::vector<std::string> MenuTexts() const;

 private:
  std::vector<std::string> m_paths;
};

// Shortens a path to at most `width` characters for a menu: the whole path when it fits, else
// its first folder, "..." and as many of the last parts as fit, else the file name alone (cut
// when even that is too long).
std::string AbbreviatePath(std::string_view path, size_t width);

}  // namespace tilvex
