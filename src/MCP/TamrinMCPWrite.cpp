/*
 * Turns a tool call, a name with JSON arguments, into a typed intent and a line of text describing
 * it. The name is looked up in a table to give a verb, the verb picks a case in parse, and small
 * readers fetch each argument or throw. The verb enum, the name table and the variant's
 * alternatives share one order, and the conversions between them are plain index casts, so a new
 * verb has to go in at the same place in all three. Apart from constant tables no state is kept.
 */
#include "MCP/TamrinMCPWrite.h"

#include "MCP/TamrinMCPAdapterTypes.h"
#include "MCP/Overloaded.h"
#include "Platform/Json/NumberText.h"
#include "VelkaMCP/MCPPreparedToolCall.h"

#include <cmath>

namespace tamrin::TamrinMCPWrite {

using platform::MCPValue;
using platform::UUID;
using Edge = ClipTransform::CropEdge;

namespace {

// Position is meaning here: "seek" sits at index 1 because Verb::seek is 1, and moving a name
// would tie it to another verb. A list shorter than 19 would still compile, with empty names at
// the end.
constexpr std::array<std::string_view, 19> verbNames{
    "select_clip", "seek",         "split_at_playhead", "delete_selected", "set_bpm",
    "clear_beat_grid", "clear_captions", "generate_captions", "add_marker", "remove_marker",
    "clear_markers", "undo",       "redo",              "export_cancel",   "apply_look",
    "set_transition", "apply_transition_to_all_cuts", "clear_transition", "set_clip_crop",
};

// Null means that the key is absent or the arguments are no object. A key that holds JSON null
// still gives a pointer, which lets callers tell "not given" from "given but wrong". The pointer
// leads into the arguments and must not outlive them.
const MCPValue* value(const MCPValue& arguments, const std::string& key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

std::optional<UUID> uuidIn(const MCPValue& v) {
  if (!v.is_string()) return std::nullopt;
  return UUID::parse(v.get_ref<const std::string&>());
}

// An absent key, a value that is no string and text that does not parse as a UUID all end in the
// same message.
UUID requireUUID(const MCPValue& arguments, const std::string& key) {
  const auto* v = value(arguments, key);
  if (v)
    if (auto id = uuidIn(*v)) return *id;
  throw AdapterError::badArgument("missing string '" + key + "'");
}

// Only absence makes the argument optional. A present but malformed value, JSON null included,
// throws, so a mistyped clip id is never taken for "no clip named".
std::optional<UUID> optionalUUID(const MCPValue& arguments, const std::string& key) {
  if (!value(arguments, key)) return std::nullopt;
  return requireUUID(arguments, key);
}

// One bad element refuses the whole list. Order and duplicates are kept, and the result has at
// least one id, which the select_clip execution relies on when it takes the last one.
std::vector<UUID> requireUUIDs(const MCPValue& arguments, const std::string& key) {
  const auto* v = value(arguments, key);
  if (!v || !v->is_array() || v->empty()) throw AdapterError::badArgument("missing string array '" + key + "'");
  std::vector<UUID> ids;
  ids.reserve(v->size());
  for (const auto& element : *v) {
    const auto id = uuidIn(element);
    if (!id) throw AdapterError::badArgument(key + " must be clip UUID strings");
    ids.push_back(*id);
  }
  return ids;
}

// A value of another type reads as absent, so a marker label given as the number 5 becomes an
// empty label and no error.
std::optional<std::string> stringArg(const MCPValue& arguments, const std::string& key) {
  const auto* v = value(arguments, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::string number(double v) { return platform::swiftNumberText(v); }

}  // namespace

// The casts cover every verb because the enum has no explicit values and so runs from 0 to 18.
const std::array<Verb, 19>& allCases() {
  static const std::array<Verb, 19> cases = [] {
    std::array<Verb, 19> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Verb>(i);
    return all;
  }();
  return cases;
}

// Uses at(), so a value cast from outside the enum throws instead of reading past the table.
std::string_view rawValue(Verb verb) { return verbNames.at(static_cast<std::size_t>(verb)); }

std::optional<Verb> verbFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < verbNames.size(); ++i)
    if (verbNames[i] == raw) return static_cast<Verb>(i);
  return std::nullopt;
}

// Edges go in as left, right, top, bottom, and the choice of the driving edge sees them in that
// order.
ClipTransform::CropRequest CropArguments::request() const {
  ClipTransform::CropRequest request;
  request.aspect = aspect;
  std::vector<Edge> named;
  const std::array<std::pair<Edge, std::optional<double>>, 4> edges{
      {{Edge::left, left}, {Edge::right, right}, {Edge::top, top}, {Edge::bottom, bottom}}};
  for (const auto& [edge, fraction] : edges) {
    // Tests presence, not size: a fraction of 0 is still a named edge, enters the request and can
    // drive it.
    if (!fraction) continue;
    request.edges[edge] = *fraction;
    named.push_back(edge);
  }
  request.driving = ClipTransform::CropRequest::drivingAmong(named);
  request.scope = ClipTransform::CropScope::sample;
  return request;
}

// A number written as text, such as "2", reads as absent. Callers that must refuse it test for the
// key themselves.
std::optional<double> doubleArg(const MCPValue& arguments, const std::string& key) {
  const auto* v = value(arguments, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

double requireDouble(const MCPValue& arguments, const std::string& key) {
  if (auto number = doubleArg(arguments, key)) return *number;
  throw AdapterError::badArgument("missing number '" + key + "'");
}

// Because stringArg drops other types, a kind of 7 arrives here as absent and gives generic,
// whereas unknown text such as "Beat2" throws.
MarkerKind markerKind(const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return MarkerKind::generic;
  if (auto kind = markerKindFromRaw(*raw)) return *kind;
  throw AdapterError::badArgument("kind must be generic/beat/chapter");
}

// There is no default, unlike for markers: an absent, empty, non-string or unknown kind all lead
// to the same preflight rejection, which carries a reason code in place of a sentence.
TransitionKind requireTransitionKind(const MCPValue& arguments) {
  if (const auto raw = stringArg(arguments, "kind"); raw && !raw->empty())
    if (auto kind = transitionKindFromRaw(*raw)) return *kind;
  throw velka::MCPPreflightRejection(std::string(rawValue(TamrinPreflightReason::unknownTransitionKind)));
}

CropArguments cropArguments(const MCPValue& arguments) {
  CropArguments crop;
  // Each key is paired with a pointer to the member it fills, so the four edges share one check.
  for (auto [key, edge] : {std::pair{"crop_left", &crop.left}, std::pair{"crop_right", &crop.right},
                           std::pair{"crop_top", &crop.top}, std::pair{"crop_bottom", &crop.bottom}}) {
    if (!value(arguments, key)) continue;
    const auto fraction = doubleArg(arguments, key);
    // Both ends pass, while 1.01 and -0.1 are refused. The finite test is needed for NaN, which
    // would slip through the two comparisons because both are false for it.
    if (!fraction || !std::isfinite(*fraction) || *fraction < 0 || *fraction > 1)
      throw AdapterError::badArgument(std::string(key) + " must be a fraction between 0 and 1");
    *edge = *fraction;
  }
  const auto* aspect = value(arguments, "crop_aspect");
  // Leaving the aspect out keeps it at "unchanged", which differs from "free": the latter is an
  // explicit update.
  if (!aspect) return crop;
  if (!aspect->is_string() || aspect->get_ref<const std::string&>().empty())
    throw AdapterError::badArgument("crop_aspect must be a string");
  const auto& raw = aspect->get_ref<const std::string&>();
  if (raw == "free") {
    crop.aspect = ClipTransform::AspectUpdate::free();
  } else if (const auto shape = cropAspectFromRaw(raw)) {
    crop.aspect = ClipTransform::AspectUpdate::locked(*shape);
  } else {
    // The list in the message comes from allCropAspects, so a shape added there shows up without
    // an edit here.
    std::string shapes;
    for (const auto shape : allCropAspects) shapes += (shapes.empty() ? "" : ", ") + std::string(rawValue(shape));
    throw AdapterError::badArgument("crop_aspect must be free or one of " + shapes);
  }
  return crop;
}

Intent parse(const std::string& name, const MCPValue& arguments) {
  const auto found = verbFromRaw(name);
  if (!found) throw AdapterError::unknownTool(name);
  return parse(*found, arguments);
}

// When several arguments are bad, the one read first decides the error. The throw after the switch
// is reached only by a value that is no enumerator.
Intent parse(Verb verb, const MCPValue& arguments) {
  switch (verb) {
    case Verb::selectClip: return Intents::SelectClip{requireUUIDs(arguments, "clipIDs")};
    case Verb::seek: return Intents::Seek{requireDouble(arguments, "seconds")};
    case Verb::splitAtPlayhead: return Intents::SplitAtPlayhead{optionalUUID(arguments, "clipID")};
    case Verb::deleteSelected: {
      auto clipID = optionalUUID(arguments, "clipID");
      const auto* ripple = value(arguments, "ripple");
      // Only the JSON value false turns ripple off. Absent, 0 and the text "false" all leave it
      // on.
      return Intents::DeleteSelected{clipID, !(ripple && ripple->is_boolean()) || ripple->get<bool>()};
    }
    case Verb::setBPM: return Intents::SetBPM{requireDouble(arguments, "bpm")};
    case Verb::clearBeatGrid: return Intents::ClearBeatGrid{};
    case Verb::clearCaptions: return Intents::ClearCaptions{};
    case Verb::generateCaptions: return Intents::GenerateCaptions{};
    case Verb::addMarker: {
      const auto kind = markerKind(stringArg(arguments, "kind"));
      return Intents::AddMarker{kind, stringArg(arguments, "label").value_or(""), doubleArg(arguments, "seconds")};
    }
    case Verb::removeMarker: return Intents::RemoveMarker{doubleArg(arguments, "seconds")};
    case Verb::clearMarkers: return Intents::ClearMarkers{};
    case Verb::undo: return Intents::Undo{};
    case Verb::redo: return Intents::Redo{};
    case Verb::exportCancel: return Intents::ExportCancel{};
    case Verb::applyLook: {
      auto look = stringArg(arguments, "look");
      // Only emptiness is checked, as knowing which looks exist would take more than the
      // arguments.
      if (!look || look->empty()) throw AdapterError::badArgument("missing string 'look'");
      return Intents::ApplyLook{std::move(*look), optionalUUID(arguments, "clipID")};
    }
    case Verb::setTransition: {
      const auto kind = requireTransitionKind(arguments);
      std::optional<double> seconds;
      // The key is tested separately so that seconds given as text throws; doubleArg alone would
      // report it as absent, and the call would go on as if no length had been asked for.
      if (value(arguments, "seconds")) {
        seconds = doubleArg(arguments, "seconds");
        if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
          throw AdapterError::badArgument("seconds must be a positive finite number");
      }
      return Intents::SetTransition{kind, seconds, optionalUUID(arguments, "clipID")};
    }
    case Verb::applyTransitionToAllCuts: return Intents::ApplyTransitionToAllCuts{requireTransitionKind(arguments)};
    case Verb::clearTransition: return Intents::ClearTransition{optionalUUID(arguments, "clipID")};
    case Verb::setClipCrop: {
      auto crop = cropArguments(arguments);
      return Intents::SetClipCrop{crop, optionalUUID(arguments, "clipID")};
    }
  }
  throw AdapterError::unknownTool(std::string(rawValue(verb)));
}

// Holds only while the variant lists its alternatives in verb order; swapping two would give their
// intents each other's names.
Verb verb(const Intent& intent) { return static_cast<Verb>(intent.index()); }

std::string action(const Intent& intent) { return std::string(rawValue(verb(intent))); }

// The visit needs a branch for each alternative, so an intent without a phrase does not compile.
// The branches spell out std::string because they must all return one type, and bare literals
// would not.
std::string summary(const Intent& intent) {
  using namespace Intents;
  return std::visit(
      Overloaded{
          [](const SelectClip& i) -> std::string {
            // Duplicates count, since parsing keeps them: the same id given twice reads "Select 2
            // named clips".
            if (i.clipIDs.size() == 1) return "Select the named clip";
            return "Select " + std::to_string(i.clipIDs.size()) + " named clips";
          },
          [](const Seek& i) -> std::string { return "Move the playhead to " + number(i.seconds) + " seconds"; },
          [](const SplitAtPlayhead&) -> std::string { return "Split the clip at the playhead"; },
          [](const DeleteSelected& i) -> std::string {
            return i.ripple ? "Delete the selection and close the gap" : "Delete the selection and leave a gap";
          },
          [](const SetBPM& i) -> std::string { return "Set the beat grid to " + number(i.bpm) + " BPM"; },
          [](const ClearBeatGrid&) -> std::string { return "Remove the beat grid"; },
          [](const ClearCaptions&) -> std::string { return "Remove all captions"; },
          [](const GenerateCaptions&) -> std::string { return "Start auto-captioning"; },
          [](const AddMarker& i) -> std::string {
            // A chapter marker labeled Intro gives "Add a chapter marker labeled Intro"; with an
            // empty label the sentence stops after "marker".
            const std::string head = "Add a " + std::string(rawValue(i.kind)) + " marker";
            return i.label.empty() ? head : head + " labeled " + i.label;
          },
          [](const RemoveMarker&) -> std::string { return "Remove the marker at the playhead"; },
          [](const ClearMarkers&) -> std::string { return "Remove all timeline markers"; },
          [](const Undo&) -> std::string { return "Undo the last edit"; },
          [](const Redo&) -> std::string { return "Redo the last undone edit"; },
          [](const ExportCancel&) -> std::string { return "Cancel the in-flight export"; },
          [](const ApplyLook& i) -> std::string { return "Apply look " + i.look + " to the selection"; },
          [](const SetTransition& i) -> std::string {
            const std::string kind(rawValue(i.kind));
            if (i.durationSec)
              return "Set the " + kind + " transition (" + number(*i.durationSec) + " seconds) on the selection";
            return "Set the " + kind + " transition on the selection";
          },
          [](const ApplyTransitionToAllCuts& i) -> std::string {
            return "Apply the " + std::string(rawValue(i.kind)) + " transition to every cut";
          },
          [](const ClearTransition&) -> std::string { return "Clear the transition on the selection"; },
          [](const SetClipCrop& i) -> std::string {
            // Only the shape is put into words; the edge fractions do not appear in the summary.
            if (const auto name = i.crop.aspect.spokenName()) return "Crop the selection to " + *name;
            return "Crop the selection";
          },
      },
      intent);
}

}  // namespace tamrin::TamrinMCPWrite
