// Everything the view asks of the world around it. The desktop window, the command-line program
// and the tests each answer these questions in their own way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_choice.h"
#include "platform/message_sink.h"
#include "platform/rect.h"

namespace tilvex {

// The two check boxes of the "Option" dialog.
struct OptionChoice {
  bool skipFirstRowMessage = false;
  bool deleteTempFiles = false;
  friend bool operator==(const OptionChoice&, const OptionChoice&) = default;
};

class ViewHost : public MessageSink {
 public:
  // A Yes/No question with its own caption; true for Yes.
  virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
  // The open-file dialog; nothing when the user cancels. The file need not exist.
  virtual std::optional<FileChoice> AskOpenFile(std::string_view filter) = 0;
  // The save-file dialog, which asks before replacing a file and adds the default extension to a
  // name typed without one. Nothing when the user cancels.
  virtual std::optional<std::string> AskSaveFile(std::string_view filter,
                                                 std::string_view initialName,
                                                 std::string_view defaultExtension) = 0;
  // The columns dialog: the prompt, the offered counts (already in list order, the first one
  // selected) and what the user typed or picked; nothing for "Abort".
  virtual std::optional<std::string> AskColumns(std::string_view prompt,
                                                const std::vector<std::string>& choices) = 0;
  // The "Option" dialog, showing the options as they are; nothing for Cancel.
  virtual std::optional<OptionChoice> AskOptions(const OptionChoice& current) = 0;

  // The whole view is to be repainted, background first.
  virtual void Invalidate() = 0;
  virtual void SetScrollSizes(Size total) = 0;
  virtual Point GetScrollPosition() const = 0;
  virtual void SetCaption(std::string_view caption) = 0;
  // A page was opened: it goes on the recent-file list, where there is one.
  virtual void AddToRecentFiles(std::string_view path) = 0;

  // A host without a window need not answer these: as they stand nothing is shown and an open is
  // never cancelled.
  // The client area's size with no scroll bars shown.
  virtual Size GetViewportSize() const { return {}; }
  // The view's zoom (CTilvexView::ZoomFactor) changed: painting and scroll sizes follow it, and the
  // view is scrolled to this position, in client pixels at the new zoom.
  virtual void ZoomChanged(Point /*scroll*/) {}
  // Another image of the page being opened is loaded; false stops the open there.
  virtual bool ImagesLoaded(int32_t /*count*/) { return true; }
  // The open is over, however it ended: no ImagesLoaded follows for this page.
  virtual void OpenFinished() {}
  // The status bar's message; empty for its idle text.
  virtual void SetStatusText(std::string_view /*text*/) {}
  // A folder dialog with its caption; nothing when the user cancels.
  virtual std::optional<std::string> AskFolder(std::string_view /*caption*/) {
    return std::nullopt;
  }
};

// A host with nobody there: it shows nothing, answers No and cancels every dialog. Hosts that
// answer only some questions start from it.
class NullViewHost : public ViewHost {
 public:
  void ShowMessage(std::string_view) override {}
  void WriteConsoleLine(std::string_view) override {}
  bool AskYesNo(std::string_view, std::string_view) override { return false; }
  std::optional<FileChoice> AskOpenFile(std::string_view) override { return std::nullopt; }
  std::optional<std::string> AskSaveFile(std::string_view, std::string_view,
                                         std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> AskColumns(std::string_view,
                                        const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::optional<OptionChoice> AskOptions(const OptionChoice&) override { return std::nullopt; }
  void Invalidate() override {}
  void SetScrollSizes(Size) override {}
  Point GetScrollPosition() const override { return {}; }
  void SetCaption(std::string_view) override {}
  void AddToRecentFiles(std::string_view) override {}
};

}  // namespace tilvex
