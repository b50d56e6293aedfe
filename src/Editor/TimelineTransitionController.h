#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/ClipMask.h"
#include "Engine/Document/LumaCutDirection.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// What the transition controller needs of the editor state.
class TimelineTransitionHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual void setProject(VideoProject project) = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  virtual void setStatusMessage(std::optional<std::string> message) = 0;
  // The selected clips on video tracks, in timeline order.
  virtual std::vector<platform::UUID> selectedVideoCutIDs() const = 0;

 protected:
  ~TimelineTransitionHost() = default;
};

// Every transition command of the editor: durations, kinds and per-kind settings of the selected
// cuts, and one kind on (or none on) every cut of the base video lane. A selection command that
// changes nothing writes nothing, so it makes no undo step. Main actor only.
class TimelineTransitionController {
 public:
  TimelineTransitionHost* host = nullptr;

  void addCrossDissolveToSelected();
  void setInspectorSelectedTransitions(double seconds);
  void applyInspectorTransitionToSelectedCuts(TransitionKind kind, const std::vector<platform::UUID>& ids);
  void setSelectedTransition(TransitionKind kind, const platform::CMTime& duration,
                             const std::vector<platform::UUID>& ids);
  void clearSelectedTransition(const std::vector<platform::UUID>& ids);
  void applyTransitionToAllCuts(TransitionKind kind);
  void clearAllTransitions();
  void setSelectedTransitionSoftness(double softness);
  void setSelectedLumaCutDirection(LumaCutDirection direction);
  void setSelectedTransitionMask(const ClipMask& mask);
  void adoptLocalGradeMaskOntoSelectedTransitions();
  bool canAdoptLocalGradeMaskOntoSelectedTransitions() const;
  void setZoomPunchAnchor(const platform::UUID& clipID, double x, double y);

  bool selectionHasCompatibleOutgoingCut(const std::vector<platform::UUID>& ids) const;
  bool selectionHasOutgoingCutWithFrameRoom(const std::vector<platform::UUID>& ids) const;
  bool selectionHasClearableTransition(const std::vector<platform::UUID>& ids) const;
  bool hasAnyCompatibleCutOnFirstVideoLane() const;
  static bool hasCompatibleCut(const platform::UUID& clipID, int trackIndex, const VideoProject& project);
  static bool outgoingCutHasRoomForOneFrame(const platform::UUID& clipID, int trackIndex, const VideoProject& project);

 private:
  using Edit = std::function<VideoProject(const VideoProject&, const platform::UUID&, int)>;
  void mutateInspectorSelectedTransitions(const std::vector<platform::UUID>& ids, const Edit& edit);
  void applyKind(TransitionKind kind, const std::optional<platform::CMTime>& duration,
                 const std::vector<platform::UUID>& ids);
  void mutateSelectedOmitOnNilFacet(bool (*facet)(TransitionKind), const Edit& edit);
  std::vector<platform::UUID> selectedCuts() const;
  static std::optional<ClipMask> adoptableLocalGradeMask(const platform::UUID& clipID, const VideoProject& project);
};

}  // namespace tamrin
