#include "tiles/segment_decoder.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tilvex {

SegmentDecoder::SegmentDecoder(int helperThreads)
    : m_capacity(static_cast<size_t>(std::max(1, 2 * helperThreads))) {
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

std::optional<TileImage> SegmentDecoder::Take(bool wait) {
  std::unique_lock lock(m_mutex);
  if (m_jobs.empty()) return std::nullopt;
  if (wait) {
    m_jobDone.wait(lock, [this] { return m_jobs.front().done; });
  } else if (!m_jobs.front().done) {
    return std::nullopt;
  }
  TileImage picture = std::move(m_jobs.front().picture);
  m_jobs.pop_front();
  return picture;
}

void SegmentDecoder::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    const auto next = [this] {
      return std::find_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return !j.started; });
    };
    m_jobAdded.wait(lock, [&] { return m_stopping || next() != m_jobs.end(); });
    if (m_stopping) return;
    Job& job = *next();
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
}

}  // namespace tilvex
