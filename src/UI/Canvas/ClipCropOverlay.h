#pragma once

#include <QPointF>
#include <QRegion>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/VideoClip.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGPoint.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/System/UUID.h"
#include "UI/Canvas/PostedRefresh.h"

class QShortcut;

namespace tamrin {

class PlaybackController;
class ViziState;

// Eight grips on the preview picture that crop the clip whose crop preview is active: the crop
// is outlined on the uncropped picture, what it removes is dimmed, a drag previews the new crop
// live and its release commits it as one undo step, provided the picture, the playhead and the
// clip are still what the drag started against. Escape ends the crop preview. Only the grips
// take the pointer. Sized to the displayed picture by its owner. GUI thread only.
class ClipCropOverlay : public QWidget {
 public:
  enum class Handle { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };
  static constexpr std::array<Handle, 8> allHandles{Handle::left,    Handle::right,    Handle::top,
                                                    Handle::bottom,  Handle::topLeft,  Handle::topRight,
                                                    Handle::bottomLeft, Handle::bottomRight};
  static const std::vector<ClipTransform::CropEdge>& edges(Handle handle);
  static ClipTransform::CropEdge driving(Handle handle);
  // The grip's anchor on a view rectangle (y down).
  static platform::CGPoint point(Handle handle, const platform::CGRect& rect);

  // What the player shows for the clip.
  struct InstalledPicture {
    VideoClip clip;
    platform::CMTimeRange span;
    platform::CGSize renderSize;
    bool operator==(const InstalledPicture&) const = default;
  };
  // Where the clip's picture lies in the overlay now.
  struct Placement {
    platform::UUID clipID;
    platform::CMTime compositionTime;
    ClipTransform uncropped;
    ClipTransform effective;
    platform::CGSize sourceSize;
    platform::CGSize renderSize;
    platform::CGRect videoRect;
    InstalledPicture picture;
    bool operator==(const Placement&) const = default;
  };
  // What a drag captured when it began.
  struct DragStart {
    platform::UUID clipID;
    Handle handle = Handle::left;
    platform::CMTime compositionTime;
    InstalledPicture picture;
    ClipTransform geometry;
    platform::CGSize sourceSize;
    bool operator==(const DragStart&) const = default;
  };

  static std::optional<InstalledPicture> installedPicture(const platform::UUID& clipID, const platform::CMTime& at,
                                                          ViziState& state);
  static bool modelAgrees(const InstalledPicture& picture, const ViziState& state);
  // The crop rectangle of `geometry` in view space, drawn on the uncropped placement.
  static platform::CGRect viewRect(const ClipTransform& geometry, const Placement& placement);
  // A view point carried to the clip's source pixels (y up) through the uncropped placement.
  static platform::CGPoint sourcePoint(const platform::CGPoint& view, const Placement& placement);
  // Unclamped fractions: the geometry solver clamps and keeps the minimum span.
  static ClipTransform::CropRequest request(Handle handle, const platform::CGPoint& atSource,
                                            const platform::CGSize& sourceSize);
  static void captureStart(std::optional<DragStart>& start, const Placement& placement, Handle handle);
  static std::optional<DragStart> consumeStart(std::optional<DragStart>& start);
  static bool commitIsValid(const DragStart& start, ViziState& state);

  ClipCropOverlay(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);
  ~ClipCropOverlay() override;

  std::optional<Placement> placement(const platform::CGRect& videoRect) const;
  ClipTransform liveTransform(const Placement& placement) const;

  // What the last layout found; none while nothing is drawn.
  const std::optional<Placement>& currentPlacement() const { return placement_; }
  // The crop outline in view points as drawn now.
  const platform::CGRect& frameRect() const { return frame_; }
  const std::optional<DragStart>& dragStartedOn() const { return dragStartedOn_; }
  // The grip's hit area (placed at the last full layout) and where it is drawn now.
  QWidget* grip(Handle handle) const;
  QRectF gripRect(Handle handle) const;

  // Lays out again from the editor state and the player now.
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class Shade;
  class Grip;
  friend class Grip;

  // What the shade shows; a change repaints only where two of these differ.
  struct Drawn {
    QRect bounds;
    QRectF frame;
    std::array<QRectF, 8> grips{};
    std::optional<Handle> active;
  };
  Drawn drawn() const;
  // The crop as the shade draws it: the frame within the overlay.
  QRectF shownCrop() const;
  static QRegion changedRegion(const Drawn& before, const Drawn& after);

  void layOutFrame();
  void gripMoved(Handle handle, const QPointF& location);
  void gripReleased(const QPointF& location);
  void gripLost();

  ViziState& state_;
  PlaybackController& playback_;
  Shade* shade_ = nullptr;
  std::array<Grip*, 8> grips_{};
  QShortcut* exit_ = nullptr;
  std::optional<Placement> placement_;
  platform::CGRect frame_{};
  std::optional<Drawn> drawn_;
  std::optional<ClipTransform::CropRequest> liveRequest_;
  std::optional<DragStart> dragStartedOn_;
  PostedRefresh posted_{*this, [this] { refresh(); }};
};

}  // namespace tamrin
