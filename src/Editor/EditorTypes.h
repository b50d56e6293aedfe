#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Engine/Document/SafeZone.h"
#include "Engine/Document/VideoTrack.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The inspector's clip tabs, in their display order.
enum class ClipTab { look, frame, audio, transition, info };
const std::array<ClipTab, 5>& allClipTabs();
std::string_view rawValue(ClipTab tab);
std::optional<ClipTab> clipTabFromRaw(std::string_view raw);
// "Color", "Frame", "Audio", "Transition", "Info", localised.
std::string displayName(ClipTab tab);

// One selectable timeline object.
struct ViziSelection {
  struct Clip { platform::UUID id; bool operator==(const Clip&) const = default; };
  struct TitleItem { platform::UUID id; bool operator==(const TitleItem&) const = default; };
  struct StickerItem { platform::UUID id; bool operator==(const StickerItem&) const = default; };
  struct None { bool operator==(const None&) const = default; };
  std::variant<Clip, TitleItem, StickerItem, None> value = None{};

  static ViziSelection clip(const platform::UUID& id) { return {Clip{id}}; }
  static ViziSelection title(const platform::UUID& id) { return {TitleItem{id}}; }
  static ViziSelection sticker(const platform::UUID& id) { return {StickerItem{id}}; }
  static ViziSelection none() { return {None{}}; }
  bool operator==(const ViziSelection&) const = default;
};

// An error the editor window shows as an alert. Every value has its own id, so presenting the
// same texts twice shows the alert twice.
struct PresentedError {
  platform::UUID id = platform::UUID::random();
  std::string title;
  std::string message;

  PresentedError(std::string title, std::string message)
      : title(std::move(title)), message(std::move(message)) {}
  bool operator==(const PresentedError&) const = default;
};

// Which tracks a batch edit or an ordered selection reaches: video tracks only (overlays
// included), or every track.
enum class InspectorBatchDomain { videoOnly, anyClip };
bool accepts(InspectorBatchDomain domain, const VideoTrack& track);

// The safe-zone guide set the preview draws (one enumeration with the presets).
std::string_view rawValue(SafeZone zone);

}  // namespace tamrin
