// Decodes the segments of a page on other cores while the scan goes on, and hands the pictures
// back in the order the segments came, so that nothing the user sees changes order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "imaging/tile_image.h"

namespace tilvex {

// A decoded picture's size and depth; all zero for a segment that does not decode.
struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 0;
};

// What decoding one segment gave.
struct DecodedSegment {
  TileImage picture;  // empty when it does not decode, or when only sizes are kept
  PictureSize size;
};

class SegmentDecoder {
 public:
  enum class Keep {
    kPictures,
    // Each picture is decoded into one block per thread and only its size kept, so that a page's
    // pictures need no memory of their own: for a caller that only lists them.
    kSizes,
  };

  // With no helper threads every segment is decoded as it is added.
  explicit SegmentDecoder(int helperThreads, Keep keep = Keep::kPictures);
  // How many segments may wait in a decoder with so many helpers.
  static size_t CapacityFor(int helperThreads);
  SegmentDecoder(const SegmentDecoder&) = delete;
  SegmentDecoder& operator=(const SegmentDecoder&) = delete;
  ~SegmentDecoder();

  // A segment's bytes, taken over.
  void Add(std::vector<uint8_t> bytes);
  // As many segments as may wait: the caller takes one out before adding another.
  bool Full() const;
  bool Empty() const;
  // What the oldest segment not yet taken gave, waited for, decoding others meanwhile; nothing
  // when none is left.
  std::optional<DecodedSegment> TakeOldest();
  // The same when it is ready, or when the decoder is full and so must be waited for; otherwise
  // nothing. Taking these after each Add keeps the decoder from filling up.
  std::optional<DecodedSegment> TakeDue();

 private:
  struct Job {
    std::vector<uint8_t> bytes;
    DecodedSegment decoded;
    bool started = false;
    bool done = false;
  };

  // The oldest segment nobody has begun to decode.
  std::deque<Job>::iterator NextJob();
  // The segment's picture, or with Keep::kSizes its size alone, decoded through `scratch`.
  DecodedSegment DecodeBytes(std::span<const uint8_t> bytes, TileImage& scratch) const;
  // Decodes a job outside the lock, which is held on entry and on return.
  void Decode(Job& job, std::unique_lock<std::mutex>& lock, TileImage& scratch);
  // Takes the oldest job's result once it is done; the lock is held and a job waits.
  DecodedSegment PopOldest(std::unique_lock<std::mutex>& lock);
  void Work();

  const size_t m_capacity;
  const Keep m_keep;
  // The block the calling thread decodes through with Keep::kSizes; each helper has its own.
  TileImage m_callerScratch;
  mutable std::mutex m_mutex;
  std::condition_variable m_jobAdded;
  std::condition_variable m_jobDone;
  // A deque keeps its elements where they are while others come and go at its ends, so a
  // worker may decode into a job outside the lock.
  std::deque<Job> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace tilvex
