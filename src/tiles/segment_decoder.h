// Decodes the segments of a page on other cores while the scan goes on, and hands the pictures
// back in the order the segments came, so that nothing the user sees changes order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "imaging/tile_image.h"

namespace tilvex {

class SegmentDecoder {
 public:
  // With no helper threads every segment is decoded as it is added.
  explicit SegmentDecoder(int helperThreads);
  SegmentDecoder(const SegmentDecoder&) = delete;
  SegmentDecoder& operator=(const SegmentDecoder&) = delete;
  ~SegmentDecoder();

  // A segment's bytes, taken over.
  void Add(std::vector<uint8_t> bytes);
  // As many segments as may wait: the caller takes one out before adding another.
  bool Full() const;
  bool Empty() const;
  // The picture of the oldest segment not yet taken (an empty image when it does not decode),
  // waited for, decoding others meanwhile; nothing when none is left.
  std::optional<TileImage> TakeOldest();
  // The same when it is ready, or when the decoder is full and so must be waited for; otherwise
  // nothing. Taking these after each Add keeps the decoder from filling up.
  std::optional<TileImage> TakeDue();

 private:
  struct Job {
    std::vector<uint8_t> bytes;
    TileImage picture;
    bool started = false;
    bool done = false;
  };

  // The oldest segment nobody has begun to decode.
  std::deque<Job>::iterator NextJob();
  // Decodes a job outside the lock, which is held on entry and on return.
  void Decode(Job& job, std::unique_lock<std::mutex>& lock);
  // Takes the oldest job's picture once it is done; the lock is held and a job waits.
  TileImage PopOldest(std::unique_lock<std::mutex>& lock);
  void Work();

  const size_t m_capacity;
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
