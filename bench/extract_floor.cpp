// tilvex-extract-floor: the least work an extraction of a page can do, as the yardstick for
// `tilvex-cli extract`. One pass over the page in large reads; every FF D8 FF E0 starts a segment
// file "<dir>/<stem>/<stem>_<k>.jpg"; each finished file is read back and decoded into a
// bottom-up BGR block, and every block is kept until the end. Prints the number of images.
//
// With --join-encode COLUMNS OUT.jpg it is the yardstick for `tilvex-cli assemble` as well: after
// the extraction the blocks, taken to lie in raster order, are copied into one 24-bit picture that
// is encoded once (quality 80, 4:2:0) and written to OUT.jpg.

#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kMarkerSize = 4;
// The same ceiling the program puts on a frame: larger headers are refused undecoded.
constexpr unsigned long long kMaxPixels = 100'000'000;
constexpr long long kMaxJpegSide = 65'535;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and reports the result, since a failed close can mean lost data.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_ = -1;
};

struct TjDestroyer {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroyer>;

struct Image {
  int width = 0;
  int height = 0;
  std::unique_ptr<unsigned char[]> pixels;  // bottom-up BGR, rows padded to 4 bytes
};

// Bytes of one BGR row, padded to 4.
std::size_t Pitch(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads the segment file back and decodes it; an undecodable segment gives an empty image.
Image Decode(tjhandle tj, const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return {};
  const auto size = static_cast<std::size_t>(st.st_size);
  auto data = std::make_unique_for_overwrite<unsigned char[]>(std::max<std::size_t>(size, 1));
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.get(), data.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }

  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data.get(), size, &width, &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0 ||
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
          kMaxPixels) {
    return {};
  }
  const std::size_t pitch = Pitch(width);
  Image image{
      width, height,
      std::make_unique_for_overwrite<unsigned char[]>(pitch * static_cast<std::size_t>(height))};
  // 2.1 returns -1 after a mere warning too; only a real error makes the picture unusable.
  if (tjDecompress2(tj, data.get(), size, image.pixels.get(), width, static_cast<int>(pitch),
                    height, TJPF_BGR, TJFLAG_BOTTOMUP) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING) {
    return {};
  }
  return image;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "tilvex-extract-floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

int FailWith(const std::string& what) {
  std::fprintf(stderr, "tilvex-extract-floor: %s\n", what.c_str());
  return 1;
}

// Tile k goes to row k / columns, column k % columns; all tiles must have the first one's size.
int JoinAndEncode(const std::vector<Image>& images, int columns, const std::string& out_path) {
  if (images.empty()) return FailWith("no images to join");
  const int tile_width = images.front().width;
  const int tile_height = images.front().height;
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!images[k].pixels || images[k].width != tile_width || images[k].height != tile_height) {
      return FailWith("image " + std::to_string(k) + " is missing or not the size of the first");
    }
  }
  const auto count = static_cast<int>(images.size());
  const int rows = (count + columns - 1) / columns;
  const long long width = static_cast<long long>(columns) * tile_width;
  const long long height = static_cast<long long>(rows) * tile_height;
  if (width > kMaxJpegSide || height > kMaxJpegSide) {
    return FailWith("the joined picture is too large for a JPEG file");
  }
  const std::size_t pitch = Pitch(static_cast<int>(width));
  const std::size_t tile_pitch = Pitch(tile_width);
  const std::size_t tile_row_bytes = static_cast<std::size_t>(tile_width) * 3;
  const std::size_t block = pitch * static_cast<std::size_t>(height);
  // A short last row leaves places uncovered; only then does the picture need clearing.
  auto picture = count % columns == 0 ? std::make_unique_for_overwrite<unsigned char[]>(block)
                                      : std::make_unique<unsigned char[]>(block);

  // Bottom-up on both sides: picture row y from the top lives at (height - 1 - y) * pitch.
  for (int k = 0; k < count; ++k) {
    const auto left = static_cast<std::size_t>(k % columns) * tile_row_bytes;
    const auto top = static_cast<long long>(k / columns) * tile_height;
    const unsigned char* src = images[static_cast<std::size_t>(k)].pixels.get();
    for (int y = 0; y < tile_height; ++y) {
      const auto dst_row = static_cast<std::size_t>(height - 1 - (top + y));
      const auto src_row = static_cast<std::size_t>(tile_height - 1 - y);
      std::memcpy(picture.get() + dst_row * pitch + left, src + src_row * tile_pitch,
                  tile_row_bytes);
    }
  }

  TjHandle tj(tjInitCompress());
  if (!tj) return FailWith(std::string("cannot start the encoder: ") + tjGetErrorStr2(nullptr));
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.get(), picture.get(), static_cast<int>(width),
                             static_cast<int>(pitch), static_cast<int>(height), TJPF_BGR, &jpeg,
                             &size, TJSAMP_420, 80, TJFLAG_BOTTOMUP);
  const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, &tjFree);
  if (rc != 0) return FailWith(std::string("cannot encode: ") + tjGetErrorStr2(tj.get()));

  Fd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return Fail("cannot create " + out_path);
  if (!WriteAll(out.get(), {jpeg, size}) || !out.Close()) return Fail("cannot write " + out_path);
  std::printf("%zu images, %lldx%lld %s\n", images.size(), width, height, out_path.c_str());
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tilvex-extract-floor [extract] PAGE.obml\n"
               "       tilvex-extract-floor --join-encode COLUMNS OUT.jpg PAGE.obml\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // "extract PAGE" is accepted too, so the floor can stand in for tilvex-cli in the bench script.
  const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc - 1));
  const bool as_cli = args.size() == 2 && std::string_view(args[0]) == "extract";
  const bool join = args.size() == 4 && std::string_view(args[0]) == "--join-encode";
  if (args.size() != 1 && !as_cli && !join) return Usage();
  int columns = 0;
  if (join) {
    const std::string_view text = args[1];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), columns);
    if (ec != std::errc() || end != text.data() + text.size() || columns < 1) return Usage();
  }
  const std::filesystem::path page = args.back();
  const std::filesystem::path folder = page.parent_path() / page.stem();
  const std::string prefix = (folder / page.stem()).string() + "_";

  Fd in(::open(page.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Fail("cannot open " + page.string());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // an existing folder is fine

  TjHandle tj(tjInitDecompress());
  if (!tj) {
    std::fprintf(stderr, "tilvex-extract-floor: %s\n", tjGetErrorStr2(nullptr));
    return 1;
  }

  std::vector<Image> images;
  Fd out;
  std::string out_path;
  auto finish = [&]() -> bool {
    if (!out) return true;
    if (!out.Close()) return false;
    images.push_back(Decode(tj.get(), out_path));
    return true;
  };
  auto write = [&](const unsigned char* from, const unsigned char* to) {
    return !out || from == to || WriteAll(out.get(), {from, static_cast<std::size_t>(to - from)});
  };

  // The last three bytes of each read are held back: they may be the start of a marker that the
  // next read completes.
  std::vector<unsigned char> buffer(kMarkerSize - 1 + kReadSize);
  std::size_t carried = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data() + carried, kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("cannot read " + page.string());
    if (n == 0) break;
    const std::size_t length = carried + static_cast<std::size_t>(n);
    unsigned char* const begin = buffer.data();
    unsigned char* const last_start = begin + length - std::min(length, kMarkerSize - 1);
    unsigned char* pending = begin;  // first byte not yet written
    for (unsigned char* p = begin; p < last_start;) {
      p = static_cast<unsigned char*>(
          std::memchr(p, 0xFF, static_cast<std::size_t>(last_start - p)));
      if (p == nullptr) break;
      if (p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0) {
        if (!write(pending, p)) return Fail("cannot write " + out_path);
        if (!finish()) return Fail("cannot write " + out_path);
        out_path = prefix + std::to_string(images.size()) + ".jpg";
        out = Fd(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!out) return Fail("cannot create " + out_path);
        pending = p;
        p += kMarkerSize;
      } else {
        ++p;
      }
    }
    if (!write(pending, last_start)) return Fail("cannot write " + out_path);
    carried = static_cast<std::size_t>(begin + length - last_start);
    std::memmove(begin, last_start, carried);
  }
  if (!write(buffer.data(), buffer.data() + carried) || !finish()) {
    return Fail("cannot write " + out_path);
  }
  if (join) return JoinAndEncode(images, columns, args[2]);
  std::printf("%zu images\n", images.size());
  return 0;
}
