// The one way the library says that something failed, and the one way it words it. A call that
// has nothing else to give back returns std::optional<Failure> (or of FileFailure, when the file
// is part of the story): nothing when all went well. A call that gives back a value returns a
// Result: the value, or the Failure. A call with more to say (how far a scan got) carries the
// failure in its result. FailureText words every one of them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tilvex {

struct Failure {
  // The errno of the system call that failed; 0 when a codec, or a rule of Tilvex's own,
  // refused the work.
  int error = 0;
  // Those few words, when error is 0; nothing known when both are empty.
  std::string complaint;

  static Failure System(int error) { return {error, {}}; }
  static Failure Codec(std::string complaint) { return {0, std::move(complaint)}; }
  // The reason in words: the system's text of the errno, or the complaint.
  std::string Reason() const;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// What was being done to a file when it failed.
enum class FileAction {
  kOpen,
  kRead,
  kWrite,
  // A save refused before anything was written.
  kSave,
};

struct FileFailure {
  FileAction action = FileAction::kWrite;
  std::string path;
  Failure why;
  friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

// "Could not <open|read|write> file : <path> (<reason>)", without the brackets when no reason is
// known; for a refused save, "Cannot save <path>: <reason>".
std::string FailureText(const FileFailure& failure);

// A value, or why there is none.
template <typename T>
class Result {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a value or a Failure is returned as it is
  Result(T value) : m_value(std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Failure failure) : m_value(std::move(failure)) {}

  explicit operator bool() const { return m_value.index() == 0; }
  const T& operator*() const { return std::get<0>(m_value); }
  const T* operator->() const { return &std::get<0>(m_value); }
  const Failure& failure() const { return std::get<1>(m_value); }

 private:
  std::variant<T, Failure> m_value;
};

}  // namespace tilvex
