/*
 * Decodes segments on helper threads and gives the results back in the order they were added. One
 * mutex guards the queue of jobs: a thread marks a job started under the lock, decodes it
 * unlocked, then marks it done, and a job leaves only from the front once done. The calling thread
 * decodes too while it waits, through a scratch image used without the lock, so adding and taking
 * belong to one thread.
 */
#include "tiles/segment_decoder.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tilvex {

// Two segments waiting per decoding thread, the caller's included, so none runs dry.
size_t SegmentDecoder::CapacityFor(int helperThreads) {
  // With 3 helpers this is 2 * (3 + 1) = 8; with none it is 1, as Add then queues each segment
  // already decoded.
  return static_cast<size_t>(helperThreads > 0 ? 2 * (helperThreads + 1) : 1);
}

SegmentDecoder::SegmentDecoder(int helperThreads, Keep keep)
    : m_capacity(CapacityFor(helperThreads)), m_keep(keep) {
  for (int i = 0; i < helperThreads; ++i) {
    try {
      m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers, or none: the segments are then decoded as they are added
    }
  }
}

SegmentDecoder::~SegmentDecoder() {
  {
    const std::lock_guard lock(m_mutex);
    // Set under the mutex so that a helper between testing its wait condition and going to sleep
    // cannot miss the wake-up. Segments not yet started are dropped undecoded.
    m_stopping = true;
  }
  m_jobAdded.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void SegmentDecoder::Add(std::vector<uint8_t> bytes) {
  if (m_workers.empty()) {
    Job job{{}, DecodeBytes(bytes, m_callerScratch), true, true};
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    return;
  }
  {
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(Job{std::move(bytes), {}, false, false});
  }
  m_jobAdded.notify_one();
}

bool SegmentDecoder::Full() const {
  const std::lock_guard lock(m_mutex);
  return m_jobs.size() >= m_capacity;
}

bool SegmentDecoder::Empty() const {
  const std::lock_guard lock(m_mutex);
  return m_jobs.empty();
}

std::optional<DecodedSegment> SegmentDecoder::TakeOldest() {
  std::unique_lock lock(m_mutex);
  if (m_jobs.empty()) return std::nullopt;
  return PopOldest(lock);
}

std::optional<DecodedSegment> SegmentDecoder::TakeDue() {
  std::unique_lock lock(m_mutex);
  if (m_jobs.empty()) return std::nullopt;
  // With a capacity of 8, an unfinished front job gives nothing while 7 are queued, but at 8 it is
  // waited for.
  if (!m_jobs.front().done && m_jobs.size() < m_capacity) return std::nullopt;
  return PopOldest(lock);
}

DecodedSegment SegmentDecoder::PopOldest(std::unique_lock<std::mutex>& lock) {
  // Rather than sleep while the helpers are busy, the caller decodes a waiting segment itself:
  // that is one more core at work, and no loss when the helpers get no core at all.
  while (!m_jobs.front().done) {
    // When no unstarted job is left, a helper already has the front one and will signal m_jobDone.
    if (const auto job = NextJob(); job != m_jobs.end()) {
      Decode(*job, lock, m_callerScratch);
    } else {
      m_jobDone.wait(lock);
    }
  }
  DecodedSegment decoded = std::move(m_jobs.front().decoded);
  m_jobs.pop_front();
  return decoded;
}

std::deque<SegmentDecoder::Job>::iterator SegmentDecoder::NextJob() {
  return std::find_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return !j.started; });
}

DecodedSegment SegmentDecoder::DecodeBytes(std::span<const uint8_t> bytes,
                                           TileImage& scratch) const {
  DecodedSegment decoded;
  TileImage& picture = m_keep == Keep::kSizes ? scratch : decoded.picture;
  if (m_keep == Keep::kSizes ? picture.LoadFromBytesReusing(bytes) : picture.LoadFromBytes(bytes))
    decoded.size = {picture.Width(), picture.Height(), picture.ColorBits()};
  return decoded;
}

void SegmentDecoder::Decode(Job& job, std::unique_lock<std::mutex>& lock, TileImage& scratch) {
  job.started = true;
  lock.unlock();
  DecodedSegment decoded = DecodeBytes(job.bytes, scratch);
  // The swap frees the memory at once, where clear() would keep it; no other thread touches the
  // bytes of a started job.
  std::vector<uint8_t>().swap(job.bytes);
  lock.lock();
  job.decoded = std::move(decoded);
  job.done = true;
  m_jobDone.notify_all();
}

void SegmentDecoder::Work() {
  TileImage scratch;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_jobAdded.wait(lock, [&] { return m_stopping || NextJob() != m_jobs.end(); });
    if (m_stopping) return;
    Decode(*NextJob(), lock, scratch);
  }
}

}  // namespace tilvex
