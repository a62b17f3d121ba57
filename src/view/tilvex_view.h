// The one view of the program: the state the commands share, every command handler, the enabling
// rules, keys and clicks, and what is drawn where. Whoever shows the view (the desktop window,
// the command line, a test) passes itself in as the host.
#pragma once

#include <cstdint>
#include <string>

#include "assembly/auto_assembly.h"
#include "platform/commands.h"
#include "platform/device_context.h"
#include "platform/input.h"
#include "platform/rect.h"
#include "platform/view_host.h"
#include "tiles/extract.h"
#include "view/deferred_widening.h"
#include "view/view_input.h"

namespace tilvex {

inline constexpr std::string_view kOpenFilter = "Opera mini Files (*.obml)|*.obml||";
inline constexpr std::string_view kUntitledCaption = "Untitled - Tilvex";
inline constexpr std::string_view kSaveFilter = "Jpeg Files (*.jpg)|*.jpg||";
inline constexpr std::string_view kMsgCheckFirstRow =
    "check the first colomn,if is incorrect,correct it and continue attaching";
inline constexpr std::string_view kMsgNothingToSave = "Nothing to save";
inline constexpr std::string_view kSaveAllImagesCaption = "Save All Images";
inline constexpr std::string_view kMsgNoTwoImagesFit =
    "No two images of this page fit together: there is no picture to assemble";

// What the last File > Save came to.
enum class SaveOutcome { kNotSaved, kSaved, kFailed };

class CTilvexView {
 public:
  // With a settings directory, the options are read from its setting.dat, and Settings writes
  // them there; without one (the command line, tests) they start off and are never stored.
  explicit CTilvexView(ViewHost& host, std::string_view settingsDirectory = {});
  CTilvexView(const CTilvexView&) = delete;
  CTilvexView& operator=(const CTilvexView&) = delete;

  // The one way in for whatever the host passes on (view_input.h): the images are first brought
  // to the depth the input sees them at, then it is handled. A command runs the way a menu,
  // toolbar button or accelerator runs it: only when its enabling handler allows it, and false
  // when the view does not handle it or it is disabled. The wheel is false when it is not the
  // view's (it scrolls); the pointer gets the status bar's text for what is under it; a page
  // chosen gets how its open ended.
  template <typename Input>
  auto Handle(const Input& input) {
    m_widening.ReadyFor(UseOf(input));
    return On(input);
  }

  // Fills in whether a command is enabled; commands without an enabling handler stay enabled.
  void OnUpdateCmdUI(CCmdUI& cmdUI);
  // True when the view handles the command.
  static bool HandlesCommand(uint32_t id);

  void OnInitialUpdate();
  // Draws the images at whatever depth they are.
  void OnDraw(DeviceContext& dc);

  // Every point the view is given is a client point; these map it at the zoom and the host's
  // scroll position.
  double ZoomFactor() const { return m_zoom; }
  Point ClientToPicture(Point client) const;
  // Zooms to the factor, keeping the picture point under the client point anchor where it is;
  // leaves fitting to the window.
  void ZoomTo(double factor, Point anchor);

  // The pictures Assemble Automatically found, in page numbers, largest first; empty until it
  // runs and after the grid it showed is left.
  const AutoResult& AutoPictures() const { return m_autoPictures; }
  // Which of them the grid shows; -1 for none.
  int32_t ShownAutoPicture() const { return m_shownAutoPicture; }

  // Off for a host that ends once it has saved: the images are then widened only when read again.
  void SetImagesReadAfterSave(bool read) { m_widening.SetImagesReadAfterSave(read); }

 private:
  struct MessageMapEntry;
  static const MessageMapEntry* FindEntry(uint32_t id);

  // What each input does with the images.
  static ImageUse UseOf(const Command& command);
  ImageUse UseOf(const KeyDown& /*key*/) const;
  static ImageUse UseOf(const LeftButtonDown& /*click*/) { return ImageUse::kReads; }
  static ImageUse UseOf(const RightButtonDown& /*click*/) { return ImageUse::kNone; }
  static ImageUse UseOf(const WheelTurn& /*turn*/) { return ImageUse::kNone; }
  // The text names an image's depth.
  ImageUse UseOf(const PointerAt& /*pointer*/) const;
  static ImageUse UseOf(const Resize& /*resize*/) { return ImageUse::kNone; }
  static ImageUse UseOf(const PageChosen& /*page*/) { return ImageUse::kReplaces; }

  bool On(const Command& command);
  void On(const KeyDown& key);
  void On(const LeftButtonDown& click);
  void On(const RightButtonDown& click);
  // Ctrl+wheel zooms around the client point, a step per notch.
  bool On(const WheelTurn& turn);
  // The image or the place of the grid under the point; empty over nothing.
  std::string On(const PointerAt& pointer);
  void On(const Resize& resize);
  ExtractStatus On(const PageChosen& chosen);

  // The command handlers, reached through the message map.
  void OnFileNew();
  void OnFileOpen();
  // File > Open after the dialog.
  ExtractStatus OpenPage(const FileChoice& page);
  void OnDeleteSelected();
  void OnDeleteBack();
  void OnMakeFirst();
  void OnStartAutoAttach();
  void OnContinueAttaching();
  void OnDetachAll();
  void OnFileSave();
  // Assemble Automatically: the page's largest picture, then each press the next one, laid out
  // as Continue Attaching leaves its grid.
  void OnAssembleAutomatically();
  // Save All Images: every image of the page, exact bytes, into a folder the user picks.
  void OnSaveAllImages();
  void OnUpdateSaveAllImages(CCmdUI& cmdUI);
  void OnSettings();
  void OnZoomIn();
  void OnZoomOut();
  void OnActualSize();
  void OnFitToWindow();
  void OnUpdateZoomIn(CCmdUI& cmdUI);
  void OnUpdateZoomOut(CCmdUI& cmdUI);
  void OnUpdateDeleteSelected(CCmdUI& cmdUI);
  void OnUpdateDeleteBack(CCmdUI& cmdUI);
  void OnUpdateMakeFirst(CCmdUI& cmdUI);
  void OnUpdateStartAutoAttach(CCmdUI& cmdUI);
  void OnUpdateContinueAttaching(CCmdUI& cmdUI);
  void OnUpdateAssembleAutomatically(CCmdUI& cmdUI);

  // Takes the options from setting.dat in the directory, where Settings will write them.
  void LoadSettings(std::string_view directory);
  // Lays the strip out anew and makes it the scroll size.
  void Relayout();
  // What there is to scroll over, in picture pixels; a fitted zoom fits it again.
  void SetContentSize(Size size);
  void SetZoom(double factor, Point anchor);
  void Fit();
  void AfterStripEdit();
  // After Continue Attaching, until the strip is laid out again.
  bool GridIsShown() const;
  // The grid no longer shows an automatically assembled picture: its status text goes too.
  void LeaveAutoPicture();

  ViewHost& m_host;

 public:
  bool m_stripMode = false;
  std::string m_pageTitle;
  bool m_firstRowBuilt = false;
  int32_t m_columnCount = 0;
  int32_t m_placedCount = 0;
  bool m_canContinue = false;
  uint8_t m_skipFirstRowMessage = 0;
  uint8_t m_deleteTempFiles = 0;
  bool m_pageLoaded = false;
  int32_t m_stripHeight = 0;
  int32_t m_stripWidth = 0;
  SaveOutcome m_lastSave = SaveOutcome::kNotSaved;

 private:
  std::string m_pagePath;
  Size m_contentSize;
  double m_zoom = 1.0;
  bool m_fitToWindow = false;
  // What the wheel has turned short of a whole notch.
  int32_t m_wheelDelta = 0;
  // Readied for every input by Handle.
  DeferredWidening m_widening;
  AutoResult m_autoPictures;
  int32_t m_shownAutoPicture = -1;
};

}  // namespace tilvex
