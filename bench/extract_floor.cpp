// tilvex-extract-floor: the least work an extraction of a page can do, as the yardstick for
// `tilvex-cli extract`. One pass over the page in large reads; every FF D8 FF E0 starts a segment
// file "<dir>/<stem>/<stem>_<k>.jpg"; each finished file is read back and decoded into a
// bottom-up BGR block, and every block is kept until the end. Prints the number of images.
//
// With --join-encode COLUMNS OUT.jpg it is the yardstick for `tilvex-cli assemble` as well: after
// the extraction the blocks, taken to lie in raster order, are copied into one 24-bit picture that
// is encoded once (quality 80, 4:2:0) and written to OUT.jpg.
//
// With --stream nothing is kept: each segment is read back into one reused block and decoded into
// another, so the run pays for the carving and decoding alone and not for the fresh pages that
// keeping every picture costs. With --join-encode as well, each decoded tile is copied straight to
// its place in the picture (in huge pages), which is then encoded as above.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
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

// A block used again and again: it grows to the largest size asked for and never shrinks, and what
// it held is lost when it grows.
class Scratch {
 public:
  std::span<unsigned char> Get(std::size_t size) {
    if (size > capacity_) {
      bytes_ = std::make_unique_for_overwrite<unsigned char[]>(size);
      capacity_ = size;
    }
    return {bytes_.get(), size};
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t capacity_ = 0;
};

// Reads the segment file back whole into `into`; an empty span when it cannot.
std::span<const unsigned char> ReadBack(const std::string& path, Scratch& into) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return {};
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::span<unsigned char> data = into.Get(std::max<std::size_t>(size, 1));
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.get(), data.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  return data.first(size);
}

// A decoded picture in a block someone else owns: bottom-up BGR, rows padded to 4 bytes.
struct Tile {
  int width = 0;
  int height = 0;
  const unsigned char* pixels = nullptr;  // null when the segment does not decode
};

// Decodes into the block `allocate(bytes)` returns.
template <typename Allocate>
Tile DecodeTile(tjhandle tj, std::span<const unsigned char> data, Allocate&& allocate) {
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (data.empty() ||
      tjDecompressHeader3(tj, data.data(), data.size(), &width, &height, &subsampling,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0 ||
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
          kMaxPixels) {
    return {};
  }
  const std::size_t pitch = Pitch(width);
  unsigned char* const pixels = allocate(pitch * static_cast<std::size_t>(height));
  // 2.1 returns -1 after a mere warning too; only a real error makes the picture unusable.
  if (tjDecompress2(tj, data.data(), data.size(), pixels, width, static_cast<int>(pitch), height,
                    TJPF_BGR, TJFLAG_BOTTOMUP) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING) {
    return {};
  }
  return {width, height, pixels};
}

// Keep-all: a fresh block for the file's bytes and one for the picture, which is kept.
Image Decode(tjhandle tj, const std::string& path) {
  Scratch file;
  const std::span<const unsigned char> data = ReadBack(path, file);
  std::unique_ptr<unsigned char[]> block;
  const Tile tile = DecodeTile(tj, data, [&](std::size_t bytes) {
    block = std::make_unique_for_overwrite<unsigned char[]>(bytes);
    return block.get();
  });
  if (tile.pixels == nullptr) return {};
  return {tile.width, tile.height, std::move(block)};
}

// Streaming: the same two blocks for every segment; a tile is good until the next decode.
class Streamer {
 public:
  Tile Decode(tjhandle tj, const std::string& path) {
    return DecodeTile(tj, ReadBack(path, file_),
                      [this](std::size_t bytes) { return pixels_.Get(bytes).data(); });
  }

 private:
  Scratch file_;
  Scratch pixels_;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "tilvex-extract-floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

int FailWith(const std::string& what) {
  std::fprintf(stderr, "tilvex-extract-floor: %s\n", what.c_str());
  return 1;
}

// Encodes the 24-bit picture once and writes it with plain writes.
int EncodeAndWrite(const unsigned char* picture, int width, std::size_t pitch, int height,
                   int flags, std::size_t count, const std::string& out_path) {
  TjHandle tj(tjInitCompress());
  if (!tj) return FailWith(std::string("cannot start the encoder: ") + tjGetErrorStr2(nullptr));
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.get(), picture, width, static_cast<int>(pitch), height, TJPF_BGR,
                             &jpeg, &size, TJSAMP_420, 80, flags);
  const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, &tjFree);
  if (rc != 0) return FailWith(std::string("cannot encode: ") + tjGetErrorStr2(tj.get()));

  Fd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return Fail("cannot create " + out_path);
  if (!WriteAll(out.get(), {jpeg, size}) || !out.Close()) return Fail("cannot write " + out_path);
  std::printf("%zu images, %dx%d %s\n", count, width, height, out_path.c_str());
  return 0;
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
  return EncodeAndWrite(picture.get(), static_cast<int>(width), pitch, static_cast<int>(height),
                        TJFLAG_BOTTOMUP, images.size(), out_path);
}

// The streaming join's picture, top-down (the encoder is given the rows in either order, and the
// file comes out the same). How many rows there will be is known only at the end of the page, so
// the mapping reserves as many as a JPEG file can hold; only the pages that tiles are copied to
// are ever committed, and the places a short last row leaves are zero, as fresh memory is. It is
// 2 MiB-aligned and marked for huge pages, as tilvex-cli's pixels are: on a virtual machine a
// 4 KiB fault can cost more than the pixels it holds take to decode, and a floor must not pay
// what the program need not.
class StreamedPicture {
 public:
  explicit StreamedPicture(int columns) : columns_(columns) {}
  ~StreamedPicture() {
    if (base_ != MAP_FAILED) ::munmap(base_, reserved_);
  }
  StreamedPicture(const StreamedPicture&) = delete;
  StreamedPicture& operator=(const StreamedPicture&) = delete;

  // Copies tile k (in page order) to row k / columns, column k % columns; the reason when not.
  std::string Place(const Tile& tile) {
    const int k = count_++;
    if (k == 0) {
      tile_width_ = tile.width;
      tile_height_ = tile.height;
      if (tile.pixels == nullptr) return "image 0 is missing";
      if (static_cast<long long>(columns_) * tile_width_ > kMaxJpegSide) return kTooLarge;
      width_ = columns_ * tile_width_;
      pitch_ = Pitch(width_);
      max_rows_ = static_cast<int>(kMaxJpegSide / tile_height_);
      const std::size_t bytes = pitch_ * static_cast<std::size_t>(max_rows_) * tile_height_;
      reserved_ = bytes + kHugePage;
      base_ = ::mmap(nullptr, reserved_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (base_ == MAP_FAILED) {
        return std::string("cannot map the picture: ") + std::strerror(errno);
      }
      const auto address = reinterpret_cast<std::uintptr_t>(base_);
      pixels_ = static_cast<unsigned char*>(base_) + (kHugePage - address % kHugePage) % kHugePage;
      ::madvise(pixels_, bytes, MADV_HUGEPAGE);  // a hint: refused, the floor is only slower
    }
    if (tile.pixels == nullptr || tile.width != tile_width_ || tile.height != tile_height_) {
      return "image " + std::to_string(k) + " is missing or not the size of the first";
    }
    if (k / columns_ >= max_rows_) return kTooLarge;
    const std::size_t tile_pitch = Pitch(tile_width_);
    const std::size_t row_bytes = static_cast<std::size_t>(tile_width_) * 3;
    unsigned char* const place = pixels_ +
                                 static_cast<std::size_t>(k / columns_) * tile_height_ * pitch_ +
                                 static_cast<std::size_t>(k % columns_) * row_bytes;
    for (int y = 0; y < tile_height_; ++y) {  // the tile is bottom-up
      std::memcpy(place + static_cast<std::size_t>(y) * pitch_,
                  tile.pixels + static_cast<std::size_t>(tile_height_ - 1 - y) * tile_pitch,
                  row_bytes);
    }
    return {};
  }

  int Encode(const std::string& out_path) const {
    if (count_ == 0) return FailWith("no images to join");
    const int height = (count_ + columns_ - 1) / columns_ * tile_height_;
    return EncodeAndWrite(pixels_, width_, pitch_, height, 0, static_cast<std::size_t>(count_),
                          out_path);
  }

 private:
  static constexpr const char* kTooLarge = "the joined picture is too large for a JPEG file";
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  int columns_;
  int count_ = 0;
  int tile_width_ = 0;
  int tile_height_ = 0;
  int width_ = 0;
  std::size_t pitch_ = 0;
  int max_rows_ = 0;
  std::size_t reserved_ = 0;
  void* base_ = MAP_FAILED;
  unsigned char* pixels_ = nullptr;  // base_ rounded up to a huge page
};

int Usage() {
  std::fprintf(stderr,
               "usage: tilvex-extract-floor [--stream] [extract] PAGE.obml\n"
               "       tilvex-extract-floor [--stream] --join-encode COLUMNS OUT.jpg PAGE.obml\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // "extract PAGE" is accepted too, so the floor can stand in for tilvex-cli in the bench script.
  std::span<char*> args(argv + 1, static_cast<std::size_t>(argc - 1));
  const bool stream = !args.empty() && std::string_view(args[0]) == "--stream";
  if (stream) args = args.subspan(1);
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

  std::vector<Image> images;  // keep-all only
  Streamer streamer;
  StreamedPicture picture(columns);
  std::string join_error;  // the first tile the streaming join could not place
  std::size_t count = 0;
  Fd out;
  std::string out_path;
  auto finish = [&]() -> bool {
    if (!out) return true;
    if (!out.Close()) return false;
    ++count;
    if (!stream) {
      images.push_back(Decode(tj.get(), out_path));
    } else if (const Tile tile = streamer.Decode(tj.get(), out_path); join && join_error.empty()) {
      join_error = picture.Place(tile);
    }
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
        out_path = prefix + std::to_string(count) + ".jpg";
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
  if (join && stream) return join_error.empty() ? picture.Encode(args[2]) : FailWith(join_error);
  if (join) return JoinAndEncode(images, columns, args[2]);
  std::printf("%zu images\n", count);
  return 0;
}
