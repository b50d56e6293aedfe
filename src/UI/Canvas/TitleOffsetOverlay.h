#pragma once

#include <QPointF>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "Engine/Document/Title.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/Image.h"
#include "Platform/System/UUID.h"
#include "UI/Canvas/PostedRefresh.h"

namespace platform {
struct VideoComposition;
}

namespace tamrin {

class PlaybackController;
class ViziState;
struct RenderedTitle;

// The selected title's box over the preview, where its text is in the picture at the playhead
// (entrance animation and tracked object included); dragging the box moves the title by a new
// manual offset, one undo step on release, written only when the preview still shows exactly
// what the editor state holds. Only the box takes the pointer. GUI thread only.
class TitleOffsetOverlay : public QWidget {
 public:
  // What a drag was made against: the title and render size of the installed project.
  struct DragStart {
    Title title;
    platform::CGSize renderSize;
    bool operator==(const DragStart&) const = default;
  };

  // The largest rectangle of the render aspect ratio centred in the container; the whole
  // container when either size has a side that is not positive.
  static platform::CGRect videoRect(const platform::CGSize& renderSize, const platform::CGSize& container);
  // A render rectangle as a view box grown by 4 points on every side; none without a positive
  // render width and a video rectangle with area.
  static std::optional<platform::CGRect> viewRect(const platform::CGRect& rect, const platform::CGRect& videoRect,
                                                  const platform::CGSize& renderSize);
  static platform::CGRect liveRect(const platform::CGRect& rect, const platform::CGSize& translation);

  static std::optional<DragStart> installedStart(const platform::UUID& titleID,
                                                 const std::optional<VideoProject>& installed);
  // Only an empty start takes `installed`, so the first change of a drag decides.
  static void captureStart(std::optional<DragStart>& start, const std::optional<DragStart>& installed);
  static std::optional<DragStart> consumeStart(std::optional<DragStart>& start);
  // A view translation as a change of the normalised offset, undoing the entrance's scale and
  // turn; none without sizes or for an entrance that cannot be inverted.
  static std::optional<platform::CGPoint> offsetDelta(const platform::CGSize& viewTranslation,
                                                      const platform::CGRect& videoRect,
                                                      const platform::CGSize& renderSize,
                                                      const platform::CGAffineTransform& entrance);
  static void commitDrag(ViziState& state, const platform::UUID& titleID, const std::optional<VideoProject>& installed,
                         const std::optional<DragStart>& startedOn, const platform::CGPoint& delta);

  // Measurement of the rendered title on screen, in render pixels (y up).
  // The title the installed composition shows at `time`: the first instruction holding it
  // decides, also when it has none.
  static std::shared_ptr<const RenderedTitle> installedTitle(const platform::CMTime& time,
                                                             const platform::VideoComposition* composition);
  static std::optional<platform::CGRect> renderRect(const std::shared_ptr<const RenderedTitle>& rendered,
                                                    const platform::CMTime& time, const platform::CGSize& renderSize);
  // Measured once per rendered-title object while it lives and its entry is kept.
  static std::optional<platform::CGRect> alphaBox(const std::shared_ptr<const RenderedTitle>& rendered);
  // The box of the pixels with alpha above 8, scanned at most 1024 pixels on the longer side.
  static std::optional<platform::CGRect> alphaBox(const platform::Image& image);
  static std::optional<platform::CGRect> alphaBounds(const platform::Image& image, const platform::CGRect& bounds);
  // Measurements not served from the cache; the count may be reset.
  static inline std::int64_t alphaScanCount = 0;
  // A cache holding more entries than this is emptied before the next one is stored.
  static constexpr std::size_t cacheLimit = 32;
  static std::size_t cacheCount();

  TitleOffsetOverlay(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);
  ~TitleOffsetOverlay() override;

  // The box as laid out now, in the overlay's points; none while nothing is shown.
  std::optional<QRectF> boxRect() const;
  QWidget* box() const;
  const std::optional<DragStart>& dragStartedOn() const { return dragStartedOn_; }

  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class Box;
  friend class Box;
  // What the last layout used; the drag works with these values.
  struct Layout {
    platform::UUID titleID;
    std::shared_ptr<const RenderedTitle> rendered;
    platform::CMTime time;
    platform::CGSize renderSize;
    platform::CGRect videoRect;
  };

  void dragChanged(const QPointF& translation);
  void dragEnded(const QPointF& translation);
  void dragLost();

  ViziState& state_;
  PlaybackController& playback_;
  Box* box_ = nullptr;
  std::optional<Layout> layout_;
  QPointF dragTranslation_;
  std::optional<DragStart> dragStartedOn_;
  PostedRefresh posted_{*this, [this] { refresh(); }};
};

}  // namespace tamrin
