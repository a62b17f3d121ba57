#include "test_support.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/fs.h"

namespace tilvex::test {

std::optional<FileChoice> FakeHost::AskOpenFile(std::string_view filter) {
  openFilters.emplace_back(filter);
  if (!openPath) return std::nullopt;
  return FileChoiceFromPath(*openPath);
}

bool FakeHost::AskYesNo(std::string_view text, std::string_view caption) {
  questions.push_back(std::string(caption) + ": " + std::string(text));
  return yesNoAnswer;
}

std::optional<std::string> FakeHost::AskSaveFile(std::string_view filter,
                                                 std::string_view initialName,
                                                 std::string_view defaultExtension) {
  saveDialogs.push_back(std::string(filter) + "|" + std::string(initialName) + "|" +
                        std::string(defaultExtension));
  return savePath;
}

std::optional<std::string> FakeHost::AskColumns(std::string_view prompt,
                                                const std::vector<std::string>& choices) {
  columnsPrompts.emplace_back(prompt);
  columnsChoices = choices;
  return columnsAnswer;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tilvex-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(m_path, ec);
}

TileImage MakePicture(int32_t width, int32_t height, int seed) {
  TileImage image;
  if (!image.Create(width, height, 24)) throw std::runtime_error("Create failed");
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.PixelAddress(x, y);
      p[0] = static_cast<uint8_t>(x + seed);
      p[1] = static_cast<uint8_t>(y + 2 * seed);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  }
  return image;
}

std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int seed, int quality, bool grey) {
  const TileImage picture = MakePicture(width, height, seed);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, picture.Bits(), width, picture.Stride(), height, TJPF_BGR, &out,
                             &size, grey ? TJSAMP_GRAY : TJSAMP_444, quality, TJFLAG_BOTTOMUP);
  std::vector<uint8_t> bytes;
  if (rc == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("tjCompress2 failed");
  return bytes;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace tilvex::test
