// Files dragged onto the lanes: the lit lane while a drag moves, and the hand-over of a drop.

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "Editor/ViziState.h"
#include "UI/Timeline/TimelineView.h"

namespace tamrin {

namespace {

// Only local files; anything else a drag offers is left out.
std::vector<std::filesystem::path> localFiles(const QMimeData* mime) {
  std::vector<std::filesystem::path> files;
  // Without URLs the list is empty, which dragEnterEvent and handleDrop both take as a refusal.
  if (mime == nullptr || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.emplace_back(url.toLocalFile().toStdString());
  }
  return files;
}

}  // namespace

void TimelineView::setVideoDropBinding(int lane, bool targeted) {
  // The earlier lane is kept for comparison because drag moves arrive in quick succession; a
  // repaint is asked for only when the target lane really changed.
  const auto before = view_.videoDropTargetLane;
  TimelineDrops::setTargeted(view_.videoDropTargetLane, lane, targeted);
  if (before != view_.videoDropTargetLane) update();
}

void TimelineView::setAudioDropBinding(int lane, bool targeted) {
  const auto before = view_.audioDropTargetLane;
  TimelineDrops::setTargeted(view_.audioDropTargetLane, lane, targeted);
  if (before != view_.audioDropTargetLane) update();
}

std::optional<std::pair<bool, int>> TimelineView::dropLaneAt(const Frame& frame, const QPointF& content) const {
  for (const auto& row : frame.rows) {
    // Both edges count as inside: a lane at 40 with a height of 50 takes y from 40 to 90. On an
    // edge two rows share, the first row in the frame wins, and a point between rows finds no
    // lane.
    if (content.y() >= row.top && content.y() <= row.top + row.height && content.x() >= 0 &&
        content.x() <= frame.contentWidth) {
      // The first member is true for a video lane, the reverse of the row's isAudio; the callers
      // rely on this sense.
      return std::make_pair(!row.isAudio, row.lane);
    }
  }
  return std::nullopt;
}

bool TimelineView::handleVideoDrop(const std::vector<std::filesystem::path>& urls, double x,
                                   std::optional<int> trackIndex, double pps) {
  return handleDrop(urls, x, trackIndex, pps, true);
}

// The zoom comes before the track index here, the other way round from handleVideoDrop.
bool TimelineView::handleAudioDrop(const std::vector<std::filesystem::path>& urls, double x, double pps,
                                   std::optional<int> trackIndex) {
  return handleDrop(urls, x, trackIndex, pps, false);
}

bool TimelineView::handleDrop(const std::vector<std::filesystem::path>& urls, double x, std::optional<int> trackIndex,
                              double pps, bool isVideo) {
  if (urls.empty()) return false;
  // Decided at once, against the state as it is at the drop. The result is copied into the queued
  // call, so scrolling or zooming in between does not change what was accepted.
  const auto drop = TimelineDrops::accept(state_, x, pps, trackIndex);
  if (!drop) return false;
  // Handed on a later turn of the event loop, as the platform's file loads would be.
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<TimelineView>(this), drop = *drop, urls, isVideo] {
        // The view may have been destroyed before the queued call runs; the guarded pointer is
        // null then.
        if (!self) return;
        if (isVideo) {
          TimelineDrops::completeVideoDrop(self->state_, drop, urls, self->mediaOfDrop_);
        } else {
          TimelineDrops::completeAudioDrop(self->state_, drop, urls);
        }
      },
      Qt::QueuedConnection);
  // Says that the drop was taken, not that its files were loaded: the queued step has not run yet.
  return true;
}

void TimelineView::dragEnterEvent(QDragEnterEvent* event) {
  // One local file among the dragged items is enough to let the drag in.
  if (localFiles(event->mimeData()).empty()) return event->ignore();
  event->acceptProposedAction();
  // Handles the entry point as a first move, so the lane there lights up without waiting for the
  // pointer to move. Away from the lanes this call ignores the event again, which overrides the
  // acceptance above.
  dragMoveEvent(event);
}

void TimelineView::dragMoveEvent(QDragMoveEvent* event) {
  const Frame frame = layoutFrame();
  const auto lane = dropLaneAt(frame, contentPoint(event->position()));
  // The lane left reports first, then the lane entered.
  if (view_.videoDropTargetLane && (!lane || *lane != std::make_pair(true, *view_.videoDropTargetLane))) {
    setVideoDropBinding(*view_.videoDropTargetLane, false);
  }
  if (view_.audioDropTargetLane && (!lane || *lane != std::make_pair(false, *view_.audioDropTargetLane))) {
    setAudioDropBinding(*view_.audioDropTargetLane, false);
  }
  // Comes after both lanes have been reported as left, so a drag between lanes does not keep one
  // lit.
  if (!lane) return event->ignore();
  lane->first ? setVideoDropBinding(lane->second, true) : setAudioDropBinding(lane->second, true);
  event->acceptProposedAction();
}

void TimelineView::dragLeaveEvent(QDragLeaveEvent* event) {
  if (view_.videoDropTargetLane) setVideoDropBinding(*view_.videoDropTargetLane, false);
  if (view_.audioDropTargetLane) setAudioDropBinding(*view_.audioDropTargetLane, false);
  event->accept();
}

void TimelineView::dropEvent(QDropEvent* event) {
  const Frame frame = layoutFrame();
  const QPointF content = contentPoint(event->position());
  const auto lane = dropLaneAt(frame, content);
  // Both lanes are reported as left ahead of the returns below, so a refused drop clears its
  // highlight as well.
  if (view_.videoDropTargetLane) setVideoDropBinding(*view_.videoDropTargetLane, false);
  if (view_.audioDropTargetLane) setAudioDropBinding(*view_.audioDropTargetLane, false);
  if (!lane) return event->ignore();
  // The lane came from these same rows, so the search finds one and the result is used without a
  // check for the end. Both kind and number are compared, since a video and an audio lane may
  // share a number; the inequality matches because one flag says audio and the other says video.
  const auto row = std::find_if(frame.rows.begin(), frame.rows.end(), [&](const LaneRow& r) {
    return r.isAudio != lane->first && r.lane == lane->second;
  });
  // A lane box and a clip block of it both pass the content x: the block's local x plus its start.
  const auto files = localFiles(event->mimeData());
  const bool accepted = lane->first ? handleVideoDrop(files, content.x(), row->trackIndex, frame.pps)
                                    : handleAudioDrop(files, content.x(), frame.pps, row->trackIndex);
  // Reached when no local file was offered or when the drop was not accepted; ignoring the event
  // tells the drag's source that nothing was taken.
  if (!accepted) return event->ignore();
  event->acceptProposedAction();
}

}  // namespace tamrin
