// Cuts a byte stream into segments: every FF D8 FF E0 (a JPEG start-of-image followed by the JFIF
// APP0 marker) starts one, which runs up to the next or to the end of the stream. Bytes before the
// first marker belong to no segment. The stream is fed in blocks of any size; the result does not
// depend on where the blocks break.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tilvex {

inline constexpr std::array<uint8_t, 4> kSegmentMarker{0xFF, 0xD8, 0xFF, 0xE0};

class SegmentSink {
 public:
  virtual ~SegmentSink() = default;
  // A marker was found: the segment before it (if any) is complete. False stops the scan.
  virtual bool BeginSegment() = 0;
  // Bytes of the segment begun last, in order.
  virtual bool WriteSegment(std::span<const uint8_t> bytes) = 0;
  // The stream ended while a segment was open.
  virtual bool EndLastSegment() = 0;
};

class SegmentScanner {
 public:
  explicit SegmentScanner(SegmentSink& sink) : m_sink(sink) {}

  // False once the sink has stopped the scan; later calls do nothing.
  bool Feed(std::span<const uint8_t> block);
  // The end of the stream.
  bool Finish();

 private:
  // Goes on matching a marker held back at the end of the previous block, a byte at a time,
  // until it completes or falls apart. Returns how many bytes of the block that took; nothing
  // once the sink stops the scan.
  std::optional<size_t> ResumeHeldMarker(std::span<const uint8_t> block, size_t& runStart);
  // Finds the markers in the block from byte i on and emits the bytes between them, holding back
  // a marker that may run on into the next block.
  bool ScanForMarkers(std::span<const uint8_t> block, size_t i, size_t runStart);
  bool Emit(std::span<const uint8_t> bytes);
  bool StartSegment();

  SegmentSink& m_sink;
  bool m_open = false;
  bool m_stopped = false;
  // How many leading marker bytes ended the previous block; held back until we know.
  size_t m_pending = 0;
};

}  // namespace tilvex
