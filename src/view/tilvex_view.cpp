/*
 * Turns commands, keys, clicks, wheel turns and chosen pages into changes of the shared tile
 * store, and passes questions, messages and repaints to the host. A command goes through one table
 * that holds its handler and its enabling rule. Opening a page fills the strip; attaching by
 * columns or assembling automatically then turns it into a grid and composes the picture that
 * saving writes. The flags m_stripMode, m_firstRowBuilt and m_canContinue record how far that has
 * gone, and they decide what can be edited, continued or described.
 */
#include "view/tilvex_view.h"

#include <array>
#include <optional>

#include "assembly/auto_attach.h"
#include "assembly/columns.h"
#include "assembly/compose.h"
#include "assembly/continue_attaching.h"
#include "assembly/first_row.h"
#include "assembly/manual_joining.h"
#include "imaging/pixel_memory.h"
#include "output/image_property_set.h"
#include "output/save_picture.h"
#include "page/layout_assembly.h"
#include "page/page_images.h"
#include "platform/fs.h"
#include "settings/settings_file.h"
#include "tiles/extract.h"
#include "tiles/tile_store.h"
#include "view/status_text.h"
#include "view/zoom.h"

namespace tilvex {

namespace {

// A notch of the mouse wheel.
constexpr int32_t kWheelDelta = 120;

// Tells the host that an open is over on every way out of it, a thrown one included.
class OpenScope {
 public:
  explicit OpenScope(ViewHost& host) : m_host(host) {}
  ~OpenScope() { m_host.OpenFinished(); }
  // A copy would report the same open as finished a second time.
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;

 private:
  ViewHost& m_host;
};

}  // namespace

CTilvexView::CTilvexView(ViewHost& host, std::string_view settingsDirectory) : m_host(host) {
  // Without a directory g_settingsPath is not set here, and OnSettings skips the writing when that
  // path is empty.
  if (!settingsDirectory.empty()) LoadSettings(settingsDirectory);
}

void CTilvexView::LoadSettings(std::string_view directory) {
  g_settingsPath = SettingsPath(directory);
  const Options options = ReadSettings(g_settingsPath);
  m_skipFirstRowMessage = options.skipFirstRowMessage;
  m_deleteTempFiles = options.deleteTempFiles;
}

void CTilvexView::OnSettings() {
  const auto choice = m_host.AskOptions({m_skipFirstRowMessage != 0, m_deleteTempFiles != 0});
  if (!choice) return;
  // A stored value other than 0 counts as on, and is normalised to 1 here before it is written
  // back.
  m_skipFirstRowMessage = choice->skipFirstRowMessage ? 1 : 0;
  m_deleteTempFiles = choice->deleteTempFiles ? 1 : 0;
  if (g_settingsPath.empty()) return;
  // The options apply for this run even when they cannot be kept.
  if (const auto failure =
          WriteSettings(g_settingsPath, {m_skipFirstRowMessage, m_deleteTempFiles})) {
    m_host.ShowMessage(FailureText({FileAction::kWrite, g_settingsPath, *failure}));
  }
}

// One row of the command table. A null update handler means that no rule is applied to the
// command's enabling.
struct CTilvexView::MessageMapEntry {
  uint32_t id;
  void (CTilvexView::*handler)();
  void (CTilvexView::*update)(CCmdUI&);
};

const CTilvexView::MessageMapEntry* CTilvexView::FindEntry(uint32_t id) {
  // Adding a command here makes HandlesCommand, the menu's enabling and the execution know it
  // together. Detach All shares the rule of Start Auto Attach: a page has to be loaded.
  static constexpr std::array kMessageMap{
      MessageMapEntry{ID_FILE_NEW, &CTilvexView::OnFileNew, nullptr},
      MessageMapEntry{ID_FILE_OPEN, &CTilvexView::OnFileOpen, nullptr},
      MessageMapEntry{ID_DELETE_SELECTED, &CTilvexView::OnDeleteSelected,
                      &CTilvexView::OnUpdateDeleteSelected},
      MessageMapEntry{ID_DELETE_BACK, &CTilvexView::OnDeleteBack, &CTilvexView::OnUpdateDeleteBack},
      MessageMapEntry{ID_MAKE_FIRST, &CTilvexView::OnMakeFirst, &CTilvexView::OnUpdateMakeFirst},
      MessageMapEntry{ID_FILE_SAVE, &CTilvexView::OnFileSave, nullptr},
      MessageMapEntry{ID_SETTINGS, &CTilvexView::OnSettings, nullptr},
      MessageMapEntry{ID_START_AUTO_ATTACH, &CTilvexView::OnStartAutoAttach,
                      &CTilvexView::OnUpdateStartAutoAttach},
      MessageMapEntry{ID_CONTINUE_ATTACHING, &CTilvexView::OnContinueAttaching,
                      &CTilvexView::OnUpdateContinueAttaching},
      MessageMapEntry{ID_DETACH_ALL, &CTilvexView::OnDetachAll,
                      &CTilvexView::OnUpdateStartAutoAttach},
      MessageMapEntry{ID_ASSEMBLE_AUTOMATICALLY, &CTilvexView::OnAssembleAutomatically,
                      &CTilvexView::OnUpdateAssembleAutomatically},
      MessageMapEntry{ID_SAVE_ALL_IMAGES, &CTilvexView::OnSaveAllImages,
                      &CTilvexView::OnUpdateSaveAllImages},
      MessageMapEntry{ID_VIEW_ZOOM_IN, &CTilvexView::OnZoomIn, &CTilvexView::OnUpdateZoomIn},
      MessageMapEntry{ID_VIEW_ZOOM_OUT, &CTilvexView::OnZoomOut, &CTilvexView::OnUpdateZoomOut},
      MessageMapEntry{ID_VIEW_ACTUAL_SIZE, &CTilvexView::OnActualSize, nullptr},
      MessageMapEntry{ID_VIEW_FIT_TO_WINDOW, &CTilvexView::OnFitToWindow, nullptr},
  };
  for (const auto& entry : kMessageMap) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

bool CTilvexView::HandlesCommand(uint32_t id) { return FindEntry(id) != nullptr; }

void CTilvexView::OnUpdateCmdUI(CCmdUI& cmdUI) {
  const MessageMapEntry* entry = FindEntry(cmdUI.Id());
  if (entry != nullptr && entry->update != nullptr) (this->*entry->update)(cmdUI);
}

ImageUse CTilvexView::UseOf(const Command& command) {
  switch (command.id) {
    case ID_FILE_SAVE:
      return ImageUse::kPictureOnly;
    case ID_ASSEMBLE_AUTOMATICALLY:
      return ImageUse::kComposes;
    default:
      // Every other command in the table counts as a reader, even zooming, so a new command gets
      // widened images unless it is singled out above. An unknown id touches nothing.
      return HandlesCommand(command.id) ? ImageUse::kReads : ImageUse::kNone;
  }
}

// Keys edit the strip only.
ImageUse CTilvexView::UseOf(const KeyDown& /*key*/) const {
  return m_stripMode ? ImageUse::kReads : ImageUse::kNone;
}

ImageUse CTilvexView::UseOf(const PointerAt& /*pointer*/) const {
  return m_pageLoaded ? ImageUse::kReads : ImageUse::kNone;
}

bool CTilvexView::On(const Command& command) {
  const uint32_t id = command.id;
  const MessageMapEntry* entry = FindEntry(id);
  if (entry == nullptr) return false;
  CCmdUI cmdUI(id);
  // The menu's own rule is run again at the moment of execution, so a command that arrives by
  // another way than the menu is refused while it is disabled.
  OnUpdateCmdUI(cmdUI);
  if (!cmdUI.IsEnabled()) return false;
  (this->*entry->handler)();
  return true;
}

void CTilvexView::OnInitialUpdate() {
  m_host.Invalidate();
  SetContentSize({100, 100});
}

void CTilvexView::Relayout() {
  // The qualification matters: a plain Relayout() would find this method and call itself without
  // end.
  const Size strip = tilvex::Relayout();
  m_stripWidth = strip.cx;
  m_stripHeight = strip.cy;
  SetContentSize(strip);
}

void CTilvexView::SetContentSize(Size size) {
  m_contentSize = size;
  m_host.SetScrollSizes(size);
  // The fitting factor depends on the content size, so callers that change the size need not refit
  // themselves.
  if (m_fitToWindow) Fit();
}

Point CTilvexView::ClientToPicture(Point client) const {
  return tilvex::ClientToPicture(client, m_host.GetScrollPosition(), m_zoom);
}

void CTilvexView::ZoomTo(double factor, Point anchor) {
  // A zoom the user picks ends the fitting. Fit goes straight to SetZoom instead, so that
  // refitting does not switch itself off.
  m_fitToWindow = false;
  SetZoom(factor, anchor);
}

void CTilvexView::SetZoom(double factor, Point anchor) {
  // An unchanged factor must not reach the host, which would otherwise be given a scroll position
  // for a zoom that did not happen.
  if (factor == m_zoom) return;
  // This needs both the old and the new factor, so it has to come before m_zoom is overwritten.
  const Point scroll = ScrollKeeping(anchor, m_host.GetScrollPosition(), m_zoom, factor);
  m_zoom = factor;
  m_host.ZoomChanged(scroll);
}

void CTilvexView::Fit() { SetZoom(FitZoom(m_contentSize, m_host.GetViewportSize()), {0, 0}); }

namespace {

Point ViewportCentre(const ViewHost& host) {
  const Size size = host.GetViewportSize();
  return {size.cx / 2, size.cy / 2};
}

}  // namespace

void CTilvexView::OnZoomIn() { ZoomTo(ZoomInStep(m_zoom), ViewportCentre(m_host)); }

void CTilvexView::OnZoomOut() { ZoomTo(ZoomOutStep(m_zoom), ViewportCentre(m_host)); }

void CTilvexView::OnActualSize() { ZoomTo(1.0, ViewportCentre(m_host)); }

void CTilvexView::OnFitToWindow() {
  m_fitToWindow = true;
  Fit();
}

void CTilvexView::OnUpdateZoomIn(CCmdUI& cmdUI) { cmdUI.Enable(m_zoom < kMaxZoom); }

void CTilvexView::OnUpdateZoomOut(CCmdUI& cmdUI) { cmdUI.Enable(m_zoom > kMinZoom); }

bool CTilvexView::On(const WheelTurn& turn) {
  // Without Ctrl the turn is left to the caller, and its delta is not added to the sum.
  if ((turn.flags & MK_CONTROL) == 0) return false;
  // Touchpads send fractions of a notch; they add up.
  m_wheelDelta += turn.delta;
  // Three turns of 50 add up to 150: one notch, with 30 kept for the next turn. Both operations
  // round towards zero, so -150 gives -1 and keeps -30.
  const int32_t notches = m_wheelDelta / kWheelDelta;
  m_wheelDelta %= kWheelDelta;
  double factor = m_zoom;
  for (int32_t n = 0; n < notches; ++n) factor = ZoomInStep(factor);
  for (int32_t n = 0; n > notches; --n) factor = ZoomOutStep(factor);
  // The steps are gathered into one factor and applied once around the pointer. A mere fraction of
  // a notch leaves the zoom alone and does not end the fitting.
  if (notches != 0) ZoomTo(factor, turn.point);
  return true;
}

void CTilvexView::On(const Resize& /*resize*/) {
  if (m_fitToWindow) Fit();
}

std::string CTilvexView::On(const PointerAt& pointer) {
  if (!m_pageLoaded) return {};
  const int32_t i = TileAt(ClientToPicture(pointer.point));
  if (i < 0) return {};
  const int32_t segment = g_tileSegments[static_cast<size_t>(i)];
  if (GridIsShown()) {
    // The list goes row by row, so the position gives the place: with 5 columns, entry 7 is row 2,
    // column 3. An entry of -1 cannot match, since i is at least 0 here. An image that is not in
    // the list gets the plain image text below.
    for (int32_t n = 0; n < m_placedCount && m_columnCount > 0; ++n) {
      if (g_placementList[static_cast<size_t>(n)] == i) {
        return PlaceText(n / m_columnCount + 1, n % m_columnCount + 1, segment);
      }
    }
  }
  const TileImage& tile = g_tiles[static_cast<size_t>(i)];
  const std::string file = NameSegments(m_pagePath).FilePath(segment);
  // When there is no slash, rfind gives npos, and adding 1 wraps to 0, so the whole name is shown.
  return ImageText(segment, tile.Width(), tile.Height(), tile.ColorBits(),
                   std::string_view(file).substr(file.rfind('/') + 1));
}

// The edits change the slots but not the rectangles, so the layout has to be renewed before the
// repaint that reads it.
void CTilvexView::AfterStripEdit() {
  Relayout();
  m_host.Invalidate();
}

void CTilvexView::OnDraw(DeviceContext& dc) {
  if (!m_pageLoaded) return;
  const Rect visible = dc.ClipBox();
  for (int32_t i = 0; i < g_tileCount; ++i) {
    const TileImage& tile = g_tiles[static_cast<size_t>(i)];
    const Rect& rect = g_tileRects[static_cast<size_t>(i)];
    // Images outside the area being repainted are skipped, which also saves making a negative that
    // nobody would see.
    if (Rect shown; !IntersectRect(&shown, rect, visible)) continue;
    tile.Draw(dc, rect, Rect{0, 0, tile.Width(), tile.Height()});
    // The mark is the picture's negative, which only true-colour pictures have.
    if (i == g_selected && tile.IsValid() && tile.ColorBits() >= 24) {
      g_scratchImage = tile;
      g_scratchImage.Invert();
      // Drawn after the plain image and into the same rectangle, so that the negative covers it.
      g_scratchImage.Draw(dc, rect, Rect{0, 0, g_scratchImage.Width(), g_scratchImage.Height()});
    }
  }
}

void CTilvexView::On(const KeyDown& key) {
  if (!m_stripMode) return;
  // The selection stays at its number, so repeated presses eat their way to the right. With 4
  // images and 2 selected, the first press removes image 2 and the second the former image 3;
  // after that 2 is past the end and the last image goes. A selection of -1 deletes nothing and
  // causes no repaint.
  if (key.key == VK_DELETE && DeleteImage(g_selected)) AfterStripEdit();
  if (key.key == VK_BACK && DeleteImageBefore(g_selected)) AfterStripEdit();
}

void CTilvexView::On(const RightButtonDown& /*click*/) {
  if (g_selected < 0) return;
  g_selected = -1;
  m_host.Invalidate();
}

void CTilvexView::On(const LeftButtonDown& click) {
  switch (ClickTile(ClientToPicture(click.point), click.flags, m_firstRowBuilt, m_stripMode)) {
    case ClickOutcome::kMoved:
    case ClickOutcome::kExchangedInStrip:
      // The images that changed places may differ in width, which shifts everything between and
      // behind them.
      Relayout();
      break;
    case ClickOutcome::kExchangedInGrid:
      // Keep the picture that Save writes the same as the grid on screen.
      if (GridIsShown()) ComposePicture(PlacedBounds(m_placedCount));
      break;
    case ClickOutcome::kNotSameSize:
      m_host.ShowMessage(kMsgNotSameSize);
      break;
    case ClickOutcome::kMissed:
    case ClickOutcome::kSelected:
      break;
  }
  m_host.Invalidate();
}

// True for a finished grid. A first row alone does not count, because OnStartAutoAttach leaves
// m_canContinue set until OnContinueAttaching has placed the rest.
bool CTilvexView::GridIsShown() const { return !m_stripMode && m_firstRowBuilt && !m_canContinue; }

// The index and the list are dropped together: an index of 0 or more promises a list that is not
// empty, which the division in OnAssembleAutomatically relies on.
void CTilvexView::LeaveAutoPicture() {
  if (m_shownAutoPicture < 0) return;
  m_shownAutoPicture = -1;
  m_autoPictures = {};
  m_host.SetStatusText({});
}

void CTilvexView::OnFileNew() {
  LeaveAutoPicture();
  if (g_assembledImage.IsValid()) g_assembledImage.Destroy();
  StartNewPixelArena();
  m_canContinue = false;
  m_firstRowBuilt = false;
  // The images of the old page are not removed from the store here. This flag is what keeps OnDraw
  // and the pointer text from using them.
  m_pageLoaded = false;
  m_stripMode = true;
  m_host.Invalidate();
  m_pageTitle.clear();
  m_host.SetCaption(kUntitledCaption);
  SetContentSize({0, 0});
}

void CTilvexView::OnFileOpen() {
  const auto choice = m_host.AskOpenFile(kOpenFilter);
  if (choice) OpenPage(*choice);
}

ExtractStatus CTilvexView::On(const PageChosen& chosen) { return OpenPage(chosen.page); }

ExtractStatus CTilvexView::OpenPage(const FileChoice& page) {
  // Declared first, so it is destroyed last and the host hears of the end after every other change
  // made by this open.
  const OpenScope scope(m_host);
  OnFileNew();
  m_pagePath = page.pathName;
  const ExtractResult result =
      ExtractImages(page.pathName, m_deleteTempFiles != 0, m_host,
                    [this](int32_t count) { return m_host.ImagesLoaded(count); });
  // A page that was refused, failed or was cancelled is still listed; one that could not be read
  // is not.
  if (result.status != ExtractStatus::kPageUnreadable) m_host.AddToRecentFiles(page.pathName);
  m_stripWidth = result.strip.cx;
  m_stripHeight = result.strip.cy;
  m_host.SetStatusText(result.status == ExtractStatus::kCancelled ? CancelledText(g_tileCount)
                                                                  : std::string());
  switch (result.status) {
    case ExtractStatus::kCompleted:
    // A cancelled open is treated like a complete one, so the images loaded so far can be used.
    case ExtractStatus::kCancelled:
    case ExtractStatus::kPageUnreadable:
      m_pageLoaded = true;
      SetContentSize(result.strip);
      m_host.Invalidate();
      break;
    case ExtractStatus::kRefused:
    case ExtractStatus::kFailed:
      // The view had been emptied before the extraction; emptying it again discards whatever a
      // refused or failed one left behind, including the strip's content size.
      OnFileNew();
      break;
  }
  // This has to follow the switch, because the OnFileNew in it clears the title and resets the
  // caption.
  m_pageTitle = page.fileTitle;
  m_host.SetCaption(page.fileName + " - Tilvex");
  return result.status;
}

void CTilvexView::OnDeleteSelected() {
  if (DeleteImage(g_selected)) AfterStripEdit();
}

void CTilvexView::OnDeleteBack() {
  if (DeleteImageBefore(g_selected)) AfterStripEdit();
}

void CTilvexView::OnMakeFirst() {
  if (MakeSelectedFirst()) AfterStripEdit();
}

void CTilvexView::OnStartAutoAttach() {
  const auto text = m_host.AskColumns(ColumnsPrompt(g_tileCount), ColumnChoices(g_tileCount));
  if (!text) return;
  const int32_t columns = ParseColumns(*text);
  // The checks come before any change, so a cancelled question or a number out of range leaves the
  // present arrangement as it was.
  if (!IsValidColumnCount(columns, g_tileCount)) {
    m_host.ShowMessage(ColumnsRangeMessage(g_tileCount));
    return;
  }
  LeaveAutoPicture();
  BuildFirstRow(columns);
  m_columnCount = columns;
  // A first row holds one image per column, and PlaceRemainingRows goes on from this count.
  m_placedCount = columns;
  Relayout();
  m_host.Invalidate();
  if (!m_skipFirstRowMessage) m_host.ShowMessage(kMsgCheckFirstRow);
  m_canContinue = true;
  m_firstRowBuilt = true;
}

void CTilvexView::OnContinueAttaching() {
  // The count passed in is where the placing resumes, and the one returned covers the whole grid.
  // The bounds below have to be taken from the new count.
  m_placedCount = PlaceRemainingRows(m_columnCount, m_placedCount);
  const Rect bounds = PlacedBounds(m_placedCount);
  SetContentSize({bounds.right + 20, bounds.bottom + 20});
  ComposePicture(bounds, true);
  // The composition above is asked to leave the images at their depth, so the widening is noted as
  // owed. ReadyFor or DuringSave settles it later.
  m_widening.Defer();
  m_canContinue = false;
  m_stripMode = false;
  m_host.Invalidate();
}

void CTilvexView::OnDetachAll() {
  if (!m_host.AskYesNo("Are you sure?", "Warning")) return;
  LeaveAutoPicture();
  g_assembledImage.Destroy();
  m_canContinue = false;
  m_firstRowBuilt = false;
  // Puts the images back into one row in slot order, replacing the rectangles that the attaching
  // gave them.
  Relayout();
  m_host.Invalidate();
}

void CTilvexView::OnAssembleAutomatically() {
  // Pressed again over one of its pictures, it shows the next, after the last the first again.
  const bool next = m_shownAutoPicture >= 0 && GridIsShown();
  if (next) {
    // With 3 pictures the index runs 0, 1, 2 and then (2 + 1) % 3 = 0.
    m_shownAutoPicture =
        (m_shownAutoPicture + 1) % static_cast<int32_t>(m_autoPictures.pictures.size());
  } else {
    AutoResult found = FindPicturesOfOpenPage(m_pagePath);
    // Leaving here keeps the earlier picture and all flags. It also guarantees that the list
    // stored below has a first picture.
    if (found.pictures.empty()) {
      m_host.ShowMessage(kMsgNoTwoImagesFit);
      return;
    }
    m_autoPictures = std::move(found);
    m_shownAutoPicture = 0;
  }
  // This refers into m_autoPictures, so the list must not be replaced before the last use of
  // picture below.
  const AutoPicture& picture = m_autoPictures.pictures[static_cast<size_t>(m_shownAutoPicture)];
  // A selection left over from the strip would be drawn as a negative within the new grid.
  g_selected = -1;
  m_columnCount = picture.columns;
  // Gives the images their places and returns how many places the grid has; the bounds, the
  // composition and the pointer text all work from that count.
  m_placedCount = LayOutAutoPicture(picture);
  const Rect bounds = PlacedBounds(m_placedCount);
  SetContentSize({bounds.right + 20, bounds.bottom + 20});
  ComposePicture(bounds, true);
  m_widening.Defer();
  m_firstRowBuilt = true;
  m_canContinue = false;
  m_stripMode = false;
  m_host.Invalidate();
  m_host.SetStatusText(AutoPictureText(m_shownAutoPicture + 1,
                                       static_cast<int32_t>(m_autoPictures.pictures.size()),
                                       picture, IsLowConfidence(picture)));
}

void CTilvexView::OnFileSave() {
  // Set before anything can return, so a cancelled dialog or a missing picture does not leave the
  // result of an earlier save standing.
  m_lastSave = SaveOutcome::kNotSaved;
  if (!g_assembledImage.IsValid()) {
    m_host.ShowMessage(kMsgNothingToSave);
    return;
  }
  // The title alone would name the segment folder beside the page, and the dialog would open it.
  constexpr std::string_view kExtension = "jpg";
  const std::string offered =
      m_pageTitle.empty() ? std::string() : m_pageTitle + "." + std::string(kExtension);
  const auto path = m_host.AskSaveFile(kSaveFilter, offered, kExtension);
  if (!path) return;
  // The format and the target are both checked before SavePicture is called, so a refused path is
  // not written to.
  if (!IsWritableExtension(*path)) {
    m_lastSave = SaveOutcome::kFailed;
    m_host.ShowMessage(FailureText(UnwritableFormat(*path)));
    return;
  }
  // The page is often the only copy there is.
  if (IsSameFile(*path, m_pagePath)) {
    m_lastSave = SaveOutcome::kFailed;
    m_host.ShowMessage(FailureText(SaveOverPage(*path)));
    return;
  }
  ImagePropertySet properties;
  properties.Set(SaveQuality, std::to_string(-1));
  std::optional<FileFailure> failure;
  // The save runs on this thread, so failure is filled in by the time DuringSave returns.
  // Meanwhile another core may widen the images, which is possible because the save reads the
  // composed picture and not them.
  m_widening.DuringSave([&] { failure = SavePicture(g_assembledImage, *path, properties); });
  m_lastSave = failure ? SaveOutcome::kFailed : SaveOutcome::kSaved;
  if (failure) m_host.ShowMessage(FailureText(*failure));
}

void CTilvexView::OnSaveAllImages() {
  const auto folder = m_host.AskFolder(kSaveAllImagesCaption);
  if (!folder) return;
  const SaveImagesResult saved = SaveAllImages(m_pagePath, *folder);
  if (saved.failure) {
    m_host.ShowMessage(FailureText(*saved.failure));
    return;
  }
  // The reason is passed on when the page's structure was not used; otherwise the empty text keeps
  // that ending out of the message.
  m_host.SetStatusText(SavedImagesText(
      static_cast<int32_t>(saved.images.size()), *folder,
      saved.structured ? std::string_view() : std::string_view(saved.fallbackReason)));
}

void CTilvexView::OnUpdateSaveAllImages(CCmdUI& cmdUI) {
  // The path outlives OnFileNew, so it does not show by itself that a page is open.
  cmdUI.Enable(m_pageLoaded && !m_pagePath.empty());
}

void CTilvexView::OnUpdateStartAutoAttach(CCmdUI& cmdUI) { cmdUI.Enable(m_pageLoaded); }

void CTilvexView::OnUpdateContinueAttaching(CCmdUI& cmdUI) { cmdUI.Enable(m_canContinue); }

void CTilvexView::OnUpdateAssembleAutomatically(CCmdUI& cmdUI) {
  // Joining needs at least two images, and deletions in the strip can bring the count below that.
  cmdUI.Enable(m_pageLoaded && g_tileCount >= 2);
}

void CTilvexView::OnUpdateDeleteSelected(CCmdUI& cmdUI) {
  cmdUI.Enable(CanDeleteSelected(m_stripMode));
}

void CTilvexView::OnUpdateDeleteBack(CCmdUI& cmdUI) { cmdUI.Enable(CanDeleteBack(m_stripMode)); }

void CTilvexView::OnUpdateMakeFirst(CCmdUI& cmdUI) { cmdUI.Enable(CanMakeFirst(m_firstRowBuilt)); }

}  // namespace tilvex
