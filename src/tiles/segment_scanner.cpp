#include "tiles/segment_scanner.h"

#include <cstring>

namespace tilvex {

namespace {

// How many marker bytes are matched after byte c, given that state bytes were matched before it
// (the marker's only self-overlap is FF D8 FF followed by D8).
size_t NextMatchState(size_t state, uint8_t c) {
  if (c == kSegmentMarker[state]) return state + 1;
  if (c == 0xFF) return 1;
  if (state == 3 && c == 0xD8) return 2;
  return 0;
}

}  // namespace

bool SegmentScanner::Emit(std::span<const uint8_t> bytes) {
  if (!m_open || bytes.empty()) return true;
  if (!m_sink.WriteSegment(bytes)) m_stopped = true;
  return !m_stopped;
}

bool SegmentScanner::StartSegment() {
  if (!m_sink.BeginSegment()) {
    m_stopped = true;
    return false;
  }
  m_open = true;
  return true;
}

bool SegmentScanner::Feed(std::span<const uint8_t> block) {
  if (m_stopped) return false;
  // Bytes from runStart on belong to the open segment and are not yet emitted.
  size_t runStart = 0;
  const std::optional<size_t> resumed = ResumeHeldMarker(block, runStart);
  if (!resumed) return false;
  if (m_pending > 0) return true;  // the block ended still inside the held marker
  return ScanForMarkers(block, *resumed, runStart);
}

std::optional<size_t> SegmentScanner::ResumeHeldMarker(std::span<const uint8_t> block,
                                                       size_t& runStart) {
  size_t i = 0;
  while (m_pending > 0 && i < block.size()) {
    const size_t state = m_pending;
    const size_t next = NextMatchState(state, block[i]);
    if (next == kSegmentMarker.size()) {
      m_pending = 0;
      if (!StartSegment() || !Emit(kSegmentMarker)) return std::nullopt;
      runStart = i + 1;
    } else if (next == 0) {
      // The held bytes were plain data, and so is this one: it opens the run.
      m_pending = 0;
      if (!Emit(std::span(kSegmentMarker).first(state))) return std::nullopt;
      runStart = i;
    } else if (next <= state) {
      // Part of the held bytes turned out to be data; the rest may still start a marker.
      m_pending = next;
      if (!Emit(std::span(kSegmentMarker).first(state + 1 - next))) return std::nullopt;
      runStart = i + 1;
    } else {
      m_pending = next;
      runStart = i + 1;
    }
    ++i;
  }
  return i;
}

bool SegmentScanner::ScanForMarkers(std::span<const uint8_t> block, size_t i, size_t runStart) {
  const uint8_t* data = block.data();
  const size_t size = block.size();
  while (i < size) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(data + i, 0xFF, size - i));
    if (ff == nullptr) break;
    const size_t at = static_cast<size_t>(ff - data);
    size_t matched = 1;
    while (matched < kSegmentMarker.size() && at + matched < size &&
           data[at + matched] == kSegmentMarker[matched]) {
      ++matched;
    }
    if (matched == kSegmentMarker.size()) {
      if (!Emit({data + runStart, at - runStart})) return false;
      if (!StartSegment()) return false;
      runStart = at;  // The marker opens the new segment's bytes.
      i = at + matched;
    } else if (at + matched == size) {
      // A possible marker runs off the end of the block: hold it back.
      if (!Emit({data + runStart, at - runStart})) return false;
      m_pending = matched;
      return true;
    } else {
      i = at + 1;
    }
  }
  return Emit({data + runStart, size - runStart});
}

bool SegmentScanner::Finish() {
  if (m_stopped) return false;
  if (m_pending > 0) {
    const size_t held = m_pending;
    m_pending = 0;
    if (!Emit(std::span(kSegmentMarker).first(held))) return false;
  }
  if (m_open) {
    m_open = false;
    if (!m_sink.EndLastSegment()) {
      m_stopped = true;
      return false;
    }
  }
  return true;
}

}  // namespace tilvex
