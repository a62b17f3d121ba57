// The one way the library says that something failed, and the one way it words it. A call that
// has nothing else to give back returns std::optional<Failure>: nothing when all went well. A
// call with more to say (how far a scan got, which outcome a save had) carries a Failure in its
// result. Files and folders held open keep the errno of their first failure (Error()), which
// becomes a Failure where the call that gave up reports it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tilvex {

struct Failure {
  // The errno of the system call that failed; 0 when a codec refused the work.
  int error = 0;
  // The codec's own few words, when error is 0.
  std::string complaint;

  static Failure System(int error) { return {error, {}}; }
  static Failure Codec(std::string complaint) { return {0, std::move(complaint)}; }
  // The reason in words: the system's text of the errno, or the codec's complaint.
  std::string Reason() const;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// The text of an errno value, for messages.
std::string ErrorText(int error);

inline constexpr std::string_view kCouldNotOpen = "Could not open file";
inline constexpr std::string_view kCouldNotWrite = "Could not write file";
inline constexpr std::string_view kCouldNotRead = "Could not read file";
// "<what> : <path> (<reason>)", the one shape of every message about a file that failed; without
// a reason, without the brackets.
std::string FileFailureText(std::string_view what, std::string_view path,
                            std::string_view reason = {});
inline std::string FileFailureText(std::string_view what, std::string_view path,
                                   const Failure& failure) {
  return FileFailureText(what, path, failure.Reason());
}

}  // namespace tilvex
