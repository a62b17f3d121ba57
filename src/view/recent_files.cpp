/*
 * Keeps the recent paths in a vector, newest at the front, and turns them into short numbered menu
 * texts. Add removes an equal path before inserting, so opening a listed page again moves it to
 * the top.
 */
#include "view/recent_files.h"

#include <algorithm>

namespace tilvex {

RecentFileList::RecentFileList(std::vector<std::string> paths) {
  // Each Add puts its path in front, so going through the list backwards keeps the given order.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    if (!it->empty()) Add(*it);
  }
}

void RecentFileList::Add(std::string_view path) {
  Remove(path);
  m_paths.insert(m_paths.begin(), std::string(path));
  if (m_paths.size() > kRecentFileCount) m_paths.resize(kRecentFileCount);
}

void RecentFileList::Remove(std::string_view path) {
  m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
}

std::vector<std::string> RecentFileList::MenuTexts() const {
  std::vector<std::string> texts;
  for (size_t i = 0; i < m_paths.size(); ++i) {
    std::string shown = AbbreviatePath(m_paths[i], kRecentFileMenuWidth);
    // A '&' in a name would otherwise underline the next letter.
    std::string escaped;
    // Escaping comes after shortening, so a doubled '&' does not count towards the width.
    for (char c : shown) {
      if (c == '&') escaped += '&';
      escaped += c;
    }
    texts.push_back("&" + std::to_string(i + 1) + " " + escaped);
  }
  return texts;
}

std::string AbbreviatePath(std::string_view path, size_t width) {
  if (path.size() <= width) return std::string(path);
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  const std::string_view name = parts.back();
  if (name.size() >= width) return std::string(name.substr(0, width));

  // "/home/" or "docs/": the first folder, kept in front when anything fits behind it.
  const size_t headParts = parts.front().empty() ? 2 : 1;
  std::string head;
  for (size_t i = 0; i < headParts && i + 1 < parts.size(); ++i)
    head += std::string(parts[i]) + "/";
  std::string best;
  std::string tail(name);
  // The 4 is the length of ".../". At width 30, "/home/user/pictures/maps/site.html" first gives
  // "/home/.../site.html", then "/home/.../maps/site.html" with 24 characters; adding "pictures/"
  // would make 33, so the loop ends.
  for (size_t k = parts.size() - 1; k >= headParts && head.size() + 4 + tail.size() <= width; --k) {
    best = head + ".../" + tail;
    // The next part to the left already belongs to the head and would appear twice.
    if (k == headParts) break;
    tail = std::string(parts[k - 1]) + "/" + tail;
  }
  if (!best.empty()) return best;
  const std::string shortest = ".../" + std::string(name);
  return shortest.size() <= width ? shortest : std::string(name);
}

}  // namespace tilvex
