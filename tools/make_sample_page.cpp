// tilvex-make-page: draws a picture by code, cuts it into tiles and writes the tiles as JFIF JPEG
// streams into a page file wrapped in page-like markup, in raster order.
//
// The picture is a pure function of (seed, x, y), so each tile is drawn on its own and the page
// is written tile by tile: memory stays at one tile whatever the page size.

#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Turns a seed and a handful of options into a JPEG tile page and, on request, an uncompressed
// copy of the same picture. Arguments become an Options, MakeScene makes the scene's random draws
// once, and Paint then computes pixels from that read-only Scene and their absolute position.
// WritePicture calls Paint on strips and WritePage on tiles, so both see the same pixels before
// JPEG compression. Both write through OutputFile, which keeps the first error and deletes an
// uncommitted regular file. The order of random draws is part of the result: adding, dropping or
// moving one changes what a seed produces.
constexpr std::string_view kProgram = "tilvex-make-page";
// WritePage compares the start of each encoded tile with these four bytes, then searches the rest
// of the stream for a repeat.
constexpr std::array<unsigned char, 4> kMarker{0xFF, 0xD8, 0xFF, 0xE0};

constexpr std::string_view kUsage =
    "usage: tilvex-make-page -o OUT.obml [--rows R] [--cols C] [--tile-width W]\n"
    "                        [--tile-height H] [--quality Q] [--seed S]\n"
    "                        [--subsampling 420|444] [--picture OUT.ppm]\n"
    "\n"
    "  --rows, --cols      tile grid, 1..100 each, at most 200 tiles (default 3 x 4)\n"
    "  --tile-width/height tile size in pixels, 1..4096 (default 160 x 120)\n"
    "  --quality           JPEG quality 1..100 (default 85)\n"
    "  --seed              picture seed, 0..2^64-1 (default 1)\n"
    "  --subsampling       chroma subsampling of the tiles (default 420)\n"
    "  --picture           also write the whole picture as binary PPM\n";

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
  // These defaults are repeated in the text of kUsage, so change both together. ParseArguments
  // holds rows and cols to 100 each and their product to 200.
  int rows = 3;
  int cols = 4;
  int tile_width = 160;
  int tile_height = 120;
  int quality = 85;
  std::uint64_t seed = 1;
  int subsampling = TJSAMP_420;
  std::string output;
  std::string picture;
  bool help = false;
};

// Accepts text only if the number takes up all of it: "12" passes, while "12x", "" and " 12" fail.
// Because of the failed end check, "12x" still stores 12 in value, so callers must go by the
// returned flag.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// Both bounds are inclusive. A number that parses but lies out of range has already been stored in
// value when this returns false, so the options are not to be used after a failure.
bool ParseInt(std::string_view name, std::string_view text, int lo, int hi, int& value,
              std::string& error) {
  if (!ParseNumber(text, value) || value < lo || value > hi) {
    error = std::string(name) + ": expected a whole number from " + std::to_string(lo) + " to " +
            std::to_string(hi) + ", got '" + std::string(text) + "'";
    return false;
  }
  return true;
}

// Fills `options`; on failure returns false with a one-line reason in `error`.
bool ParseArguments(std::span<char*> args, Options& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      // Help returns at once, before the check for -o, so it works alone. An error in an earlier
      // argument is still reported first.
      options.help = true;
      return true;
    }
    // Accept both "--name value" and "--name=value".
    std::string_view name = arg;
    std::string_view value;
    // Needed because an empty value is not a missing one: "--picture=" must reach the empty path
    // message instead of taking the next argument as its value.
    bool has_value = false;
    // Only names with two dashes are split, so "-o=x" stays whole and is rejected as unknown. The
    // cut is at the first '=', which lets a path contain further ones.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    static constexpr std::array<std::string_view, 9> kKnown{
        "-o",        "--rows", "--cols",        "--tile-width", "--tile-height",
        "--quality", "--seed", "--subsampling", "--picture"};
    // Unknown names are refused before a value is taken, so the complaint names the argument
    // itself. A new option needs an entry here as well as a branch below.
    if (std::find(kKnown.begin(), kKnown.end(), name) == kKnown.end()) {
      error = "unknown argument '" + std::string(arg) + "' (see --help)";
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        error = std::string(name) + ": missing value";
        return false;
      }
      // The next argument is taken as it stands, even if it looks like an option: "-o --rows" sets
      // the output path to "--rows". The increment keeps the loop from reading it again.
      value = args[++i];
    }

    bool ok = true;
    if (name == "-o" || name == "--picture") {
      if (value.empty()) {
        error = std::string(name) + ": empty path";
        return false;
      }
      (name == "-o" ? options.output : options.picture) = value;
    } else if (name == "--rows") {
      ok = ParseInt(name, value, 1, 100, options.rows, error);
    } else if (name == "--cols") {
      ok = ParseInt(name, value, 1, 100, options.cols, error);
    } else if (name == "--tile-width") {
      ok = ParseInt(name, value, 1, 4096, options.tile_width, error);
    } else if (name == "--tile-height") {
      ok = ParseInt(name, value, 1, 4096, options.tile_height, error);
    } else if (name == "--quality") {
      ok = ParseInt(name, value, 1, 100, options.quality, error);
    } else if (name == "--seed") {
      if (!ParseNumber(value, options.seed)) {
        error = "--seed: expected a whole number from 0 to 18446744073709551615, got '" +
                std::string(value) + "'";
        ok = false;
      }
    } else if (name == "--subsampling") {
      if (value == "420") {
        options.subsampling = TJSAMP_420;
      } else if (value == "444") {
        options.subsampling = TJSAMP_444;
      } else {
        error = "--subsampling: expected 420 or 444, got '" + std::string(value) + "'";
        ok = false;
      }
    }
    if (!ok) return false;
  }
  if (options.output.empty()) {
    error = "missing -o OUT.obml (see --help)";
    return false;
  }
  // Checked after the loop because the limit depends on both numbers, in whichever order they
  // came. Each is at most 100, so the product cannot overflow; 20 x 10 passes and 67 x 3 = 201
  // does not.
  if (options.rows * options.cols > 200) {
    error = "--rows " + std::to_string(options.rows) + " x --cols " + std::to_string(options.cols) +
            " makes " + std::to_string(options.rows * options.cols) + " tiles; at most 200";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Deterministic randomness

// SplitMix64 finaliser: a good 64-bit mix, used both as a sequential generator and to hash a
// pixel position, so any pixel's noise is known without drawing the pixels before it.
constexpr std::uint64_t Mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Rng {
 public:
  // The seed is mixed first so that neighbouring seeds such as 1 and 2 do not start from
  // neighbouring states.
  explicit Rng(std::uint64_t seed) : state_(Mix(seed)) {}
  // The state advances by an odd constant, so it runs through all 2^64 values before repeating;
  // Mix turns each state into the number returned.
  std::uint64_t Next() { return Mix(state_ += 0x632BE59BD9B4E019ull); }
  double Uniform(double lo, double hi) {
    // Dropping 11 bits leaves 53, which a double holds exactly; scaling by 2^-53 maps them to a
    // fraction from 0 up to, but not including, 1.
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
  }
  int Int(int lo, int hi) {  // inclusive
    // Needs lo <= hi. Int(0, 3) takes the remainder modulo 4 and so gives 0, 1, 2 or 3.
    return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------------
// The picture

struct Colour {
  float r = 0, g = 0, b = 0;
};

// Uses exactly three draws, in the order hue, saturation, value.
Colour RandomColour(Rng& rng) {
  // Saturated colours from a random hue, so shapes differ clearly in every channel.
  const double h = rng.Uniform(0, 6);
  const double s = rng.Uniform(0.45, 1.0);
  const double v = rng.Uniform(90, 255);
  const double f = h - std::floor(h);
  const auto p = static_cast<float>(v * (1 - s));
  const auto q = static_cast<float>(v * (1 - s * f));
  const auto t = static_cast<float>(v * (1 - s * (1 - f)));
  const auto vv = static_cast<float>(v);
  // The whole part of h picks one of six hue sectors and f is the position inside it. With h =
  // 2.25, s = 0.5 and v = 200, f is 0.25, p = 100 and t = 125, so case 2 gives (100, 200, 125).
  switch (static_cast<int>(h) % 6) {
    case 0:
      return {vv, t, p};
    case 1:
      return {q, vv, p};
    case 2:
      return {p, vv, t};
    case 3:
      return {p, q, vv};
    case 4:
      return {t, p, vv};
    default:
      return {vv, p, q};
  }
}

enum class ShapeKind { kDisc, kRing, kBox, kStripes };

// One struct serves the four kinds, and fields a kind does not use stay zero. A disc uses r1
// alone, a box r0 and r1 as half width and half height, and only stripes use the angle, the period
// and colour2.
struct Shape {
  ShapeKind kind;
  Colour colour;
  Colour colour2;  // second stripe colour
  float alpha;
  double cx, cy;          // centre
  double r0, r1;          // radii (ring: inner, outer), or half sizes (box, stripes)
  double cos_a, sin_a;    // orientation (stripes)
  double period;          // stripe period in pixels
  double x0, y0, x1, y1;  // bounding box, for culling
};

struct Wave {
  double fx, fy, phase, amplitude;
};

// Filled by MakeScene and only read afterwards. Paint uses noise_key for the grain of single
// pixels and texture_key for the two layers of smooth noise. The order of shapes is the painting
// order, later ones on top.
struct Scene {
  std::int64_t width = 0, height = 0;
  std::array<Colour, 4> corners;  // background gradient: top-left, top-right, bottom-left, ...
  std::array<Wave, 3> waves;      // one plane wave per channel
  std::uint64_t noise_key = 0;
  std::uint64_t texture_key = 0;
  std::vector<Shape> shapes;
};

Scene MakeScene(const Options& o) {
  Scene s;
  s.width = std::int64_t{o.cols} * o.tile_width;
  s.height = std::int64_t{o.rows} * o.tile_height;
  Rng rng(o.seed);
  for (auto& c : s.corners) c = RandomColour(rng);
  const double tile = std::min(o.tile_width, o.tile_height);
  for (auto& w : s.waves) {
    const double angle = rng.Uniform(0, 2 * std::numbers::pi);
    // Waves scale with the shorter tile side, but never get shorter than 6 pixels, so tiny tiles
    // do not turn them into pixel noise.
    const double wavelength = std::max(6.0, tile * rng.Uniform(0.3, 1.5));
    // A braced list is evaluated left to right, so the phase is drawn before the amplitude.
    // Passing the same draws as function arguments would leave their order open.
    w = {std::cos(angle) * 2 * std::numbers::pi / wavelength,
         std::sin(angle) * 2 * std::numbers::pi / wavelength, rng.Uniform(0, 6.3),
         rng.Uniform(12, 28)};
  }
  s.noise_key = rng.Next();
  s.texture_key = rng.Next();

  // A few large shapes across the whole picture, then many tile-sized ones, so every tile has
  // structure crossing its edges.
  const int tiles = o.rows * o.cols;
  // The default 3 x 4 grid gives 4 + 6 * 12 = 76 shapes; the limit of 200 tiles gives 1204.
  const int count = 4 + 6 * tiles;
  const double picture = static_cast<double>(std::min(s.width, s.height));
  s.shapes.reserve(count);
  for (int i = 0; i < count; ++i) {
    Shape sh{};
    // For the default 640 x 360 picture, the first four shapes get a scale of 90 to 216 pixels and
    // the others, from the 120 pixel tile side, 18 to 108.
    const double scale = i < 4 ? picture * rng.Uniform(0.25, 0.6) : tile * rng.Uniform(0.15, 0.9);
    // Centres may lie up to a tenth of the picture outside it, so some shapes are cut off by its
    // border.
    sh.cx = rng.Uniform(-0.1, 1.1) * static_cast<double>(s.width);
    sh.cy = rng.Uniform(-0.1, 1.1) * static_cast<double>(s.height);
    sh.colour = RandomColour(rng);
    sh.colour2 = RandomColour(rng);
    sh.alpha = static_cast<float>(rng.Uniform(0.45, 0.9));
    const double angle = rng.Uniform(0, std::numbers::pi);
    sh.cos_a = std::cos(angle);
    sh.sin_a = std::sin(angle);
    double extent = scale;
    // The kinds take different numbers of further draws: none for a disc, one for a ring, two for
    // a box and three for stripes. A change to one kind therefore also shifts the shapes that
    // follow it.
    switch (rng.Int(0, 3)) {
      case 0:
        sh.kind = ShapeKind::kDisc;
        sh.r1 = scale;
        break;
      case 1:
        sh.kind = ShapeKind::kRing;
        sh.r1 = scale;
        sh.r0 = scale * rng.Uniform(0.4, 0.85);
        break;
      case 2:
        sh.kind = ShapeKind::kBox;
        sh.r0 = scale * rng.Uniform(0.3, 1.0);
        sh.r1 = scale * rng.Uniform(0.3, 1.0);
        extent = std::max(sh.r0, sh.r1);
        break;
      default:
        sh.kind = ShapeKind::kStripes;
        sh.r0 = scale * rng.Uniform(0.8, 1.6);  // half length
        sh.r1 = scale * rng.Uniform(0.2, 0.5);  // half width
        sh.period = std::max(3.0, scale * rng.Uniform(0.05, 0.25));
        // Stripes are rotated, so the box must reach the farthest corner at any angle: half sizes
        // 30 and 40 need an extent of 50.
        extent = std::hypot(sh.r0, sh.r1);
        break;
    }
    // Coverage falls to zero half a pixel outside an edge, so a margin of 1 keeps the whole soft
    // rim inside the box. Paint skips pixels beyond it, and a smaller box would clip the shape
    // visibly.
    sh.x0 = sh.cx - extent - 1;
    sh.x1 = sh.cx + extent + 1;
    sh.y0 = sh.cy - extent - 1;
    sh.y1 = sh.cy + extent + 1;
    s.shapes.push_back(sh);
  }
  return s;
}

// How much of the pixel lies inside a shape edge at signed distance `d` (positive inside):
// a one-pixel ramp, so edges are smooth and tiles match well across a cut.
inline float Coverage(double d) { return static_cast<float>(std::clamp(d + 0.5, 0.0, 1.0)); }

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so the noise shows no creases
// where lattice cells meet.
inline float Smooth(double t) { return static_cast<float>(t * t * (3 - 2 * t)); }

// Value noise: random values on a lattice, smoothly interpolated; texture at a fixed scale.
Colour LatticeValue(std::uint64_t key, std::int64_t i, std::int64_t j) {
  // The value depends on the key and the lattice indices alone, so two tiles that share a lattice
  // cell interpolate between the same corner values and their noise meets without a seam.
  const std::uint64_t h = Mix(key ^ Mix(static_cast<std::uint64_t>(i) * 0x9E3779B1u +
                                        (static_cast<std::uint64_t>(j) << 32)));
  // Each channel takes its own byte of the hash and maps 0..255 to -1..1.
  auto channel = [h](int shift) { return static_cast<float>((h >> shift) & 0xFF) / 127.5f - 1.0f; };
  return {channel(0), channel(8), channel(16)};
}

// Finds the lattice cell around the point and blends its four corner values. With x = 50 and cell
// = 40, gx is 1.25, so i = 1 and the weight tx is Smooth(0.25), about 0.156.
Colour ValueNoise(std::uint64_t key, double x, double y, double cell) {
  const double gx = x / cell;
  const double gy = y / cell;
  const auto i = static_cast<std::int64_t>(std::floor(gx));
  const auto j = static_cast<std::int64_t>(std::floor(gy));
  const float tx = Smooth(gx - static_cast<double>(i));
  const float ty = Smooth(gy - static_cast<double>(j));
  const Colour a = LatticeValue(key, i, j), b = LatticeValue(key, i + 1, j);
  const Colour c = LatticeValue(key, i, j + 1), d = LatticeValue(key, i + 1, j + 1);
  // Blends along x on the upper and the lower side of the cell, then along y between the two, so
  // the arguments must come in the order a, b, c, d.
  auto lerp2 = [&](float va, float vb, float vc, float vd) {
    const float top = va + (vb - va) * tx;
    const float bottom = vc + (vd - vc) * tx;
    return top + (bottom - top) * ty;
  };
  return {lerp2(a.r, b.r, c.r, d.r), lerp2(a.g, b.g, c.g, d.g), lerp2(a.b, b.b, c.b, d.b)};
}

// Moves dst towards src by the share a: 0 leaves it alone and 1 replaces it.
inline void Blend(Colour& dst, const Colour& src, float a) {
  dst.r += (src.r - dst.r) * a;
  dst.g += (src.g - dst.g) * a;
  dst.b += (src.b - dst.b) * a;
}

// Measured in pixels of the whole picture, not relative to a tile; Paint relies on this to give a
// pixel the same colour whichever region contains it.
struct Region {
  std::int64_t x, y, width, height;
};

// Draws `region` of the picture into `rgb` (top row first, 3 bytes per pixel, no padding).
void Paint(const Scene& scene, const Region& region, std::span<unsigned char> rgb) {
  // Keeps only shapes whose box touches the region, in scene order, because blending depends on
  // order. This saves time only; each pixel is tested against the box again below. The pointers
  // refer into scene.shapes, which must not change meanwhile.
  std::vector<const Shape*> shapes;
  for (const Shape& sh : scene.shapes) {
    if (sh.x1 >= static_cast<double>(region.x) &&
        sh.x0 <= static_cast<double>(region.x + region.width) &&
        sh.y1 >= static_cast<double>(region.y) &&
        sh.y0 <= static_cast<double>(region.y + region.height)) {
      shapes.push_back(&sh);
    }
  }
  // Dividing by width - 1 puts the last column at the far end of the gradient. The lower bound of
  // 1 avoids a division by zero for a picture one pixel wide.
  const double inv_w = 1.0 / static_cast<double>(std::max<std::int64_t>(1, scene.width - 1));
  const double inv_h = 1.0 / static_cast<double>(std::max<std::int64_t>(1, scene.height - 1));
  const auto& k = scene.corners;
  const double coarse_cell = 40.0;
  const double fine_cell = 9.0;

  // Nothing checks the size of rgb: the caller must supply at least width * height * 3 bytes.
  unsigned char* out = rgb.data();
  for (std::int64_t y = region.y; y < region.y + region.height; ++y) {
    // Waves, noise and shapes are sampled at the pixel's centre, half a pixel in from its corner.
    const double py = static_cast<double>(y) + 0.5;
    const float v = static_cast<float>(static_cast<double>(y) * inv_h);
    for (std::int64_t x = region.x; x < region.x + region.width; ++x) {
      const double px = static_cast<double>(x) + 0.5;
      const float u = static_cast<float>(static_cast<double>(x) * inv_w);

      // Background: a four-corner gradient, plane waves and two octaves of value noise.
      Colour c;
      c.r = (k[0].r * (1 - u) + k[1].r * u) * (1 - v) + (k[2].r * (1 - u) + k[3].r * u) * v;
      c.g = (k[0].g * (1 - u) + k[1].g * u) * (1 - v) + (k[2].g * (1 - u) + k[3].g * u) * v;
      c.b = (k[0].b * (1 - u) + k[1].b * u) * (1 - v) + (k[2].b * (1 - u) + k[3].b * u) * v;
      const auto wave = [&](const Wave& w) {
        return static_cast<float>(w.amplitude * std::sin(w.fx * px + w.fy * py + w.phase));
      };
      c.r += wave(scene.waves[0]);
      c.g += wave(scene.waves[1]);
      c.b += wave(scene.waves[2]);
      const Colour coarse = ValueNoise(scene.texture_key, px, py, coarse_cell);
      // The next key gives the fine layer a lattice unrelated to the coarse one. Together they
      // shift a channel by at most 26 + 12 = 38 either way.
      const Colour fine = ValueNoise(scene.texture_key + 1, px, py, fine_cell);
      c.r += 26 * coarse.r + 12 * fine.r;
      c.g += 26 * coarse.g + 12 * fine.g;
      c.b += 26 * coarse.b + 12 * fine.b;

      for (const Shape* sh : shapes) {
        if (px < sh->x0 || px > sh->x1 || py < sh->y0 || py > sh->y1) continue;
        const double dx = px - sh->cx;
        const double dy = py - sh->cy;
        switch (sh->kind) {
          case ShapeKind::kDisc: {
            // With r1 = 10 and a pixel 9.8 from the centre, the signed distance is 0.2 and the
            // coverage 0.7; an alpha of 0.5 then mixes in 35 percent of the shape's colour.
            const float cov = Coverage(sh->r1 - std::hypot(dx, dy));
            if (cov > 0) Blend(c, sh->colour, cov * sh->alpha);
            break;
          }
          case ShapeKind::kRing: {
            const double d = std::hypot(dx, dy);
            // A ring pixel must lie inside the outer circle and outside the inner one, so the
            // smaller coverage counts and both rims get a soft edge.
            const float cov = std::min(Coverage(sh->r1 - d), Coverage(d - sh->r0));
            if (cov > 0) Blend(c, sh->colour, cov * sh->alpha);
            break;
          }
          case ShapeKind::kBox: {
            const float cov =
                std::min(Coverage(sh->r0 - std::abs(dx)), Coverage(sh->r1 - std::abs(dy)));
            if (cov > 0) Blend(c, sh->colour, cov * sh->alpha);
            break;
          }
          case ShapeKind::kStripes: {
            // Turns the offset into the stripes' own axes. The cosine and sine form a unit vector,
            // so lengths are kept and the soft edge stays one pixel wide at any angle.
            const double along = dx * sh->cos_a + dy * sh->sin_a;
            const double across = -dx * sh->sin_a + dy * sh->cos_a;
            const float cov =
                std::min(Coverage(sh->r0 - std::abs(along)), Coverage(sh->r1 - std::abs(across)));
            if (cov > 0) {
              // floor matters left of the centre: half a period to either side gives bands -1 and
              // 0, which differ in colour. Plain truncation would make both 0 and the middle band
              // twice as wide.
              const bool odd = static_cast<std::int64_t>(std::floor(along / sh->period)) & 1;
              Blend(c, odd ? sh->colour2 : sh->colour, cov * sh->alpha);
            }
            break;
          }
        }
      }

      // Per-pixel grain: makes every tile edge unique, small enough to keep neighbours close.
      const std::uint64_t h = Mix(
          scene.noise_key ^ (static_cast<std::uint64_t>(y) << 32 | static_cast<std::uint64_t>(x)));
      // Adds two 4-bit numbers and subtracts 15, giving -15..15 with small values most frequent,
      // then scales to at most 12 either way. Nibbles 3 and 5 give -7 * 0.8 = -5.6. The channels
      // use shifts 0, 8 and 16, so they share no bits.
      const auto grain = [h](int shift) {
        return static_cast<float>(static_cast<int>((h >> shift) & 0x0F) +
                                  static_cast<int>((h >> (shift + 4)) & 0x0F) - 15) *
               0.8f;
      };
      // Colours are left unclamped while layers add up and may leave the byte range, so they are
      // limited here: 261.4 becomes 255 and -3.2 becomes 0.
      const auto to_byte = [](float f) {
        return static_cast<unsigned char>(std::clamp(std::lround(f), 0L, 255L));
      };
      out[0] = to_byte(c.r + grain(0));
      out[1] = to_byte(c.g + grain(8));
      out[2] = to_byte(c.b + grain(16));
      out += 3;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Output

struct FileCloser {
  // The result of fclose is dropped here, which is why Commit closes the file itself.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct TjDestroyer {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroyer>;

struct TjFreer {
  void operator()(unsigned char* p) const { tjFree(p); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFreer>;

// An output file that is removed again unless Commit() succeeds, so a failed run leaves no
// half-written page that looks valid. Only a regular file is removed: -o /dev/full must not
// delete the device.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {
    // A failed open is only recorded: Write and Commit then return false and Reason tells why, so
    // callers need no separate check. removable_ stays false, so the destructor leaves whatever is
    // at the path alone.
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) {
      error_ = errno;
      return;
    }
    struct stat st {};
    // Asks about the opened descriptor rather than the path, so the answer concerns the file being
    // written. If fstat fails, the file is kept.
    removable_ = ::fstat(::fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode);
  }
  ~OutputFile() {
    if (removable_ && !committed_) {
      // Closes the stream before removing the file. After a failed Commit file_ is already empty
      // and this does nothing.
      file_.reset();
      std::remove(path_.c_str());
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Write(std::span<const unsigned char> bytes) {
    if (error_ != 0) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
      // error_ doubles as the failure flag, so it must not be 0 after a failure; EIO stands in
      // when errno was not set. Later writes are then refused and the first cause is kept.
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }
  bool Write(std::string_view text) {
    return Write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  }
  // Call once, after the last write. Buffered data may reach the disk only when the file is
  // closed, so a full disk can first show up here.
  bool Commit() {
    if (error_ != 0) return false;
    // Ownership is released first because fclose ends the stream even when it fails; the
    // destructor must not close it a second time.
    if (std::fclose(file_.release()) != 0) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    committed_ = true;
    return true;
  }
  const std::string& path() const { return path_; }
  std::string Reason() const { return std::strerror(error_ != 0 ? error_ : EIO); }

 private:
  std::string path_;
  File file_;
  int error_ = 0;
  bool removable_ = false;
  bool committed_ = false;
};

// Markup after a tile: printable ASCII only, so it can never hold the bytes FF D8 FF E0.
std::string Filler(Rng& rng, int index) {
  static constexpr std::string_view kWords[] = {"mini", "page",  "tile", "view", "load", "img",
                                                "src",  "cache", "node", "text", "link", "span"};
  std::string s = "</img>\n<p class=\"t" + std::to_string(index) + "\">";
  const int words = rng.Int(1, 6);
  for (int i = 0; i < words; ++i) {
    if (i > 0) s += ' ';
    // Int includes its upper bound, hence the - 1 to stay within the word list.
    s += kWords[rng.Int(0, static_cast<int>(std::size(kWords)) - 1)];
  }
  s += "</p>\n";
  return s;
}

int Fail(int status, const std::string& message) {
  // Printing data() with %s works because kProgram views a string literal, which ends in a null
  // character.
  std::fprintf(stderr, "%s: %s\n", kProgram.data(), message.c_str());
  return status;
}

// Writes the binary PPM header, then the rows from top to bottom. On failure the OutputFile is
// left uncommitted and its destructor removes the partial file.
int WritePicture(const Scene& scene, const std::string& path) {
  OutputFile out(path);
  const std::string header =
      "P6\n" + std::to_string(scene.width) + " " + std::to_string(scene.height) + "\n255\n";
  bool ok = out.Write(header);
  constexpr std::int64_t kStrip = 16;  // rows drawn at a time
  std::vector<unsigned char> rows(static_cast<std::size_t>(scene.width * kStrip * 3));
  for (std::int64_t y = 0; ok && y < scene.height; y += kStrip) {
    // The last strip may be shorter: 360 rows make 22 strips of 16 and one of 8. The span shrinks
    // with it, so no stale rows from the buffer are written.
    const std::int64_t h = std::min(kStrip, scene.height - y);
    const std::span<unsigned char> strip(rows.data(),
                                         static_cast<std::size_t>(scene.width * h * 3));
    Paint(scene, {0, y, scene.width, h}, strip);
    ok = out.Write(strip);
  }
  if (!ok || !out.Commit()) return Fail(1, "cannot write " + path + ": " + out.Reason());
  return 0;
}

int WritePage(const Options& o, const Scene& scene) {
  // The encoder and its buffers are set up before the output is opened, so a failure here does not
  // touch the output path.
  TjHandle tj(tjInitCompress());
  if (!tj) return Fail(1, std::string("cannot start the JPEG encoder: ") + tjGetErrorStr2(nullptr));
  // The largest size a tile of these dimensions can compress to, so one buffer serves all tiles.
  const unsigned long capacity = tjBufSize(o.tile_width, o.tile_height, o.subsampling);
  TjBuffer jpeg(tjAlloc(static_cast<int>(capacity)));
  if (!jpeg) return Fail(1, "out of memory for a JPEG buffer");
  std::vector<unsigned char> rgb(static_cast<std::size_t>(o.tile_width) * o.tile_height * 3);

  OutputFile out(o.output);
  // The scene's generator starts from the plain seed; changing the seed here keeps the markup from
  // replaying the same sequence of draws.
  Rng markup(o.seed ^ 0x5EED'0BB1'0000'0000ull);
  bool ok = out.Write("<?xml version=\"1.0\"?>\n<!-- saved page -->\n<page lang=\"en\">\n");
  for (int row = 0; ok && row < o.rows; ++row) {
    for (int col = 0; ok && col < o.cols; ++col) {
      // Tile 2 of row 1 at the default size starts at (320, 120). The rgb buffer is reused and
      // fully overwritten for each tile.
      Paint(scene,
            {std::int64_t{col} * o.tile_width, std::int64_t{row} * o.tile_height, o.tile_width,
             o.tile_height},
            rgb);
      unsigned char* data = jpeg.get();
      // Goes in as the buffer size and comes back as the length of the stream, so it must be set
      // afresh for each tile.
      unsigned long size = capacity;
      // The pitch of 0 means rows without padding, as Paint writes them. TJFLAG_NOREALLOC keeps
      // the encoder from replacing the buffer, which jpeg still owns and will free.
      if (tjCompress2(tj.get(), rgb.data(), o.tile_width, 0, o.tile_height, TJPF_RGB, &data, &size,
                      o.subsampling, o.quality, TJFLAG_NOREALLOC) != 0) {
        return Fail(1, "cannot encode tile " + std::to_string(row) + "," + std::to_string(col) +
                           ": " + tjGetErrorStr2(tj.get()));
      }
      // The page format relies on these: each tile opens with FF D8 FF E0 and holds no other.
      const std::span<const unsigned char> stream(data, size);
      // The size is tested first because std::equal reads four bytes from the stream.
      if (size < kMarker.size() || !std::equal(kMarker.begin(), kMarker.end(), stream.begin())) {
        return Fail(1, "tile " + std::to_string(row) + "," + std::to_string(col) +
                           ": the encoder did not write a JFIF header (FF D8 FF E0)");
      }
      // Starts one byte in, so the tile's own opening marker is not found. Returning from here
      // leaves the page uncommitted, so the tiles already written are removed with it.
      if (std::search(stream.begin() + 1, stream.end(), kMarker.begin(), kMarker.end()) !=
          stream.end()) {
        return Fail(1, "tile " + std::to_string(row) + "," + std::to_string(col) +
                           ": stream holds a second FF D8 FF E0; try another --seed or --quality");
      }
      // The && chain fixes the order and stops at the first failed write. Tiles are numbered in
      // raster order: row 1, column 2 of 4 columns gives 6.
      ok = out.Write("<img>") && out.Write(stream) && out.Write(Filler(markup, row * o.cols + col));
    }
  }
  ok = ok && out.Write("</page>\n");
  if (!ok || !out.Commit()) return Fail(1, "cannot write " + o.output + ": " + out.Reason());
  return 0;
}

}  // namespace

// Returns 2 for bad arguments, 1 when an output cannot be made and 0 otherwise. The picture is
// written first: if it fails no page is started, but a page that fails later leaves the finished
// picture in place.
int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(std::span(argv + 1, static_cast<std::size_t>(argc - 1)), options, error)) {
    return Fail(2, error);
  }
  if (options.help) {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  const Scene scene = MakeScene(options);
  if (!options.picture.empty()) {
    if (const int status = WritePicture(scene, options.picture); status != 0) return status;
  }
  return WritePage(options, scene);
}
