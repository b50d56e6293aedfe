#pragma once

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/Marker.h"
#include "Engine/Document/TransitionKind.h"
#include "Platform/MCP/MCPValue.h"
#include "Platform/System/UUID.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamrin {

// The write tier's calls as typed intents: every argument read and checked, the one-line summary
// the audit log keeps, and the action every result echoes. Pure: reads only its arguments, so
// preparation and execution parse a call alike.
namespace TamrinMCPWrite {

enum class Verb {
  selectClip,
  seek,
  splitAtPlayhead,
  deleteSelected,
  setBPM,
  clearBeatGrid,
  clearCaptions,
  generateCaptions,
  addMarker,
  removeMarker,
  clearMarkers,
  undo,
  redo,
  exportCancel,
  applyLook,
  setTransition,
  applyTransitionToAllCuts,
  clearTransition,
  setClipCrop,
};
const std::array<Verb, 19>& allCases();
// The tool name.
std::string_view rawValue(Verb verb);
// Exact, case-sensitive.
std::optional<Verb> verbFromRaw(std::string_view raw);

// The crop a call asks for: each edge as the fraction it removes, unnamed when absent.
struct CropArguments {
  std::optional<double> left, right, top, bottom;
  ClipTransform::AspectUpdate aspect = ClipTransform::AspectUpdate::unchanged();

  CropArguments() = default;
  CropArguments(std::optional<double> left, std::optional<double> right, std::optional<double> top,
                std::optional<double> bottom,
                ClipTransform::AspectUpdate aspect = ClipTransform::AspectUpdate::unchanged())
      : left(left), right(right), top(top), bottom(bottom), aspect(aspect) {}

  // The named edges, driven by the first horizontal one (else the first named), on the sample.
  ClipTransform::CropRequest request() const;
  bool namesNothing() const { return request().namesNothing(); }
  bool namesAShape() const { return aspect.kind == ClipTransform::AspectUpdate::Kind::locked; }
  bool operator==(const CropArguments&) const = default;
};

// One payload per verb, in the verb order, so an intent's index is its verb.
namespace Intents {
struct SelectClip {
  std::vector<platform::UUID> clipIDs;
  bool operator==(const SelectClip&) const = default;
};
struct Seek {
  double seconds = 0;
  bool operator==(const Seek&) const = default;
};
struct SplitAtPlayhead {
  std::optional<platform::UUID> clipID;
  bool operator==(const SplitAtPlayhead&) const = default;
};
struct DeleteSelected {
  std::optional<platform::UUID> clipID;
  bool ripple = true;
  bool operator==(const DeleteSelected&) const = default;
};
struct SetBPM {
  double bpm = 0;
  bool operator==(const SetBPM&) const = default;
};
struct ClearBeatGrid {
  bool operator==(const ClearBeatGrid&) const = default;
};
struct ClearCaptions {
  bool operator==(const ClearCaptions&) const = default;
};
struct GenerateCaptions {
  bool operator==(const GenerateCaptions&) const = default;
};
struct AddMarker {
  MarkerKind kind = MarkerKind::generic;
  std::string label;
  std::optional<double> seconds;
  bool operator==(const AddMarker&) const = default;
};
struct RemoveMarker {
  std::optional<double> seconds;
  bool operator==(const RemoveMarker&) const = default;
};
struct ClearMarkers {
  bool operator==(const ClearMarkers&) const = default;
};
struct Undo {
  bool operator==(const Undo&) const = default;
};
struct Redo {
  bool operator==(const Redo&) const = default;
};
struct ExportCancel {
  bool operator==(const ExportCancel&) const = default;
};
struct ApplyLook {
  std::string look;
  std::optional<platform::UUID> clipID;
  bool operator==(const ApplyLook&) const = default;
};
struct SetTransition {
  TransitionKind kind{};
  std::optional<double> durationSec;
  std::optional<platform::UUID> clipID;
  bool operator==(const SetTransition&) const = default;
};
struct ApplyTransitionToAllCuts {
  TransitionKind kind{};
  bool operator==(const ApplyTransitionToAllCuts&) const = default;
};
struct ClearTransition {
  std::optional<platform::UUID> clipID;
  bool operator==(const ClearTransition&) const = default;
};
struct SetClipCrop {
  CropArguments crop;
  std::optional<platform::UUID> clipID;
  bool operator==(const SetClipCrop&) const = default;
};
}  // namespace Intents

using Intent = std::variant<Intents::SelectClip, Intents::Seek, Intents::SplitAtPlayhead, Intents::DeleteSelected,
                            Intents::SetBPM, Intents::ClearBeatGrid, Intents::ClearCaptions,
                            Intents::GenerateCaptions, Intents::AddMarker, Intents::RemoveMarker,
                            Intents::ClearMarkers, Intents::Undo, Intents::Redo, Intents::ExportCancel,
                            Intents::ApplyLook, Intents::SetTransition, Intents::ApplyTransitionToAllCuts,
                            Intents::ClearTransition, Intents::SetClipCrop>;

// Throws AdapterError::unknownTool for a name that is no write verb, AdapterError::badArgument
// for the first bad argument, and a preflight rejection for an unknown transition kind.
Intent parse(const std::string& name, const platform::MCPValue& arguments);
Intent parse(Verb verb, const platform::MCPValue& arguments);

Verb verb(const Intent& intent);
std::string summary(const Intent& intent);
// The tool name, echoed by every result.
std::string action(const Intent& intent);

std::optional<double> doubleArg(const platform::MCPValue& arguments, const std::string& key);
double requireDouble(const platform::MCPValue& arguments, const std::string& key);
// Absent or empty: generic.
MarkerKind markerKind(const std::optional<std::string>& raw);
TransitionKind requireTransitionKind(const platform::MCPValue& arguments);
CropArguments cropArguments(const platform::MCPValue& arguments);

}  // namespace TamrinMCPWrite
}  // namespace tamrin
