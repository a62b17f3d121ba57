#include "tiles/segment_decoder.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tilvex {

SegmentDecoder::SegmentDecoder(int helperThreads)
    // Two segments waiting per decoding thread, the caller's included, so none runs dry.
    : m_capacity(static_cast<size_t>(helperThreads > 0 ? 2 * (helperThreads + 1) : 1)) {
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
    m_stopping = true;
  }
  m_jobAdded.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void SegmentDecoder::Add(std::vector<uint8_t> bytes) {
  if (m_workers.empty()) {
    Job job{std::move(bytes), {}, true, true};
    if (!job.picture.LoadFromBytes(job.bytes)) job.picture.Destroy();
    job.bytes = {};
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

std::optional<TileImage> SegmentDecoder::TakeOldest() {
  std::unique_lock lock(m_mutex);
  if (m_jobs.empty()) return std::nullopt;
  return PopOldest(lock);
}

std::optional<TileImage> SegmentDecoder::TakeDue() {
  std::unique_lock lock(m_mutex);
  if (m_jobs.empty()) return std::nullopt;
  if (!m_jobs.front().done && m_jobs.size() < m_capacity) return std::nullopt;
  return PopOldest(lock);
}

TileImage SegmentDecoder::PopOldest(std::unique_lock<std::mutex>& lock) {
  // Rather than sleep while the helpers are busy, the caller decodes a waiting segment itself:
  // that is one more core at work, and no loss when the helpers get no core at all.
  while (!m_jobs.front().done) {
    if (const auto job = NextJob(); job != m_jobs.end()) {
      Decode(*job, lock);
    } else {
      m_jobDone.wait(lock);
    }
  }
  TileImage picture = std::move(m_jobs.front().picture);
  m_jobs.pop_front();
  return picture;
}

std::deque<SegmentDecoder::Job>::iterator SegmentDecoder::NextJob() {
  return std::find_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return !j.started; });
}

void SegmentDecoder::Decode(Job& job, std::unique_lock<std::mutex>& lock) {
  job.started = true;
  lock.unlock();
  TileImage picture;
  if (!picture.LoadFromBytes(job.bytes)) picture.Destroy();
  std::vector<uint8_t>().swap(job.bytes);
  lock.lock();
  job.picture = std::move(picture);
  job.done = true;
  m_jobDone.notify_all();
}

void SegmentDecoder::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_jobAdded.wait(lock, [&] { return m_stopping || NextJob() != m_jobs.end(); });
    if (m_stopping) return;
    Decode(*NextJob(), lock);
  }
}

}  // namespace tilvex
