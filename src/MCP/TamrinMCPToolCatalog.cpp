/*
 * Builds the catalog of tools offered to agents, from two hand-written lists joined by tool name:
 * a table with tier, title and arguments, and a map of long descriptions. The first call to `all`
 * turns every table row into a descriptor with a JSON schema and keeps the result for the rest of
 * the process. The name and consent-phrase queries filter that one list by tier, so they keep the
 * table's order. The published JSON is instead made from whatever list the caller passes in. A new
 * tool needs both a table row and a description, because a row without a description makes the
 * build throw.
 */
#include "MCP/TamrinMCPToolCatalog.h"

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/TransitionKind.h"

#include <array>
#include <utility>

namespace tamrin::TamrinMCPToolCatalog {
namespace {

using velka::MCPToolDescriptor;
using velka::ToolTier;
using Value = platform::MCPValue;

// One argument of a tool. The three pointers are not owned: the table lives in a static, so they
// must point at string literals or other storage that lasts as long. A `c_str()` of a temporary
// string would dangle.
struct Property {
  const char* name;
  // Any word other than "array" is copied unchanged into the schema's "type", so it has to be a
  // valid JSON Schema type name such as "integer", "number", "string" or "boolean".
  const char* type;  // "array" means an array of strings
  const char* description;
};

// One row of the table, before it becomes a descriptor. `build` looks up the long description by
// `name`, so the spelling here must match the key in `description` exactly.
struct Entry {
  const char* name;
  ToolTier tier;
  // For write and destructive tools this text is also what `consentPhrases` hands out, so it is
  // worded as a short action, such as "split at the playhead", and not as a heading.
  const char* title;  // empty for read tools
  std::vector<Property> properties;
  // Names of the properties a caller must supply. Nothing checks them against `properties`, so a
  // misspelt name would publish a schema that demands an argument it never describes.
  std::vector<std::string> required;
};

// Lists the raw values of the engine's transition kinds for use at the end of a description.
// Reading them from the engine keeps the text in step when a kind is added. Kinds "a" and "b" give
// "a, b."; the separator goes in only once something has been written, so there is no leading
// comma.
std::string joinedKinds() {
  std::string out;
  for (const auto kind : allTransitionKinds()) {
    if (!out.empty()) out += ", ";
    out += rawValue(kind);
  }
  return out + ".";
}

// Same format as `joinedKinds`, but for the crop shapes, in the order of the array below.
std::string joinedShapes() {
  // This list is written out by hand, so a shape added to `CropAspect` stays out of the tool's
  // description until it is added here too. The word "free" is not among these values; the
  // `set_clip_crop` text puts it in front of them itself.
  constexpr std::array shapes{ClipTransform::CropAspect::portrait9x16, ClipTransform::CropAspect::square1x1,
                              ClipTransform::CropAspect::portrait4x5, ClipTransform::CropAspect::landscape16x9};
  std::string out;
  for (const auto shape : shapes) {
    if (!out.empty()) out += ", ";
    out += rawValue(shape);
  }
  return out + ".";
}

// Returns the long text an agent reads to decide when and how to call a tool. It is kept apart
// from the table so that the rows there stay short; `build` asks for it once per row.
std::string description(const std::string& name) {
  // Built on the first call and kept, since two of the texts join the transition kinds and one
  // joins the crop shapes at run time. Those lists are therefore fixed from that moment on.
  static const std::map<std::string, std::string> texts{
      {"list_timeline",
       "List the timeline: video/audio tracks in order, each with its clips (id, source path, in/out, timeline "
       "position, aggregate speed, optional authored speed-ramp shape, and outgoing transition when present). Use the "
       "clip ids with select_clip/replace_clip_source."},
      {"get_selection",
       "Get the timeline selection: every selected clip id in timeline order (selectedClipIDs), the anchor clip id "
       "(selectedClipID) and its full summary (including aggregate speed, optional authored ramp shape, and outgoing "
       "transition when present), and the playhead in seconds."},
      {"get_project",
       "Get the project header: name, render size, frame rate (ntsc-aware), delivery target, total duration in "
       "seconds, and whether it is empty / has renderable content."},
      {"export_status",
       "Poll the export job: whether one is running, what kind (movie/frame), its progress (0\u20261), ETA, last "
       "output path, and the last failure reason."},
      {"caption_status",
       "Poll auto-caption generation: whether one is running, whether captions exist, segment count, and the last "
       "rejection or terminal reason (e.g. an unavailable source or speech failure)."},
      {"list_styles", "List the built-in auto-vizi styles (names) you can pass to generate_vizi."},
      {"list_templates", "List the built-in vizi templates (names) you can pass to apply_template."},
      {"list_looks", "List built-in creative looks (catalog filename and English name) you can pass to apply_look."},
      {"select_clip",
       "Replace the timeline selection with the given clips (ids from list_timeline). Pass one id to select one clip, "
       "several to select several; the last id named becomes the anchor. The clip-scoped tools act on this "
       "selection. Undoable only through the edits it enables."},
      {"seek", "Move the playhead to a position in seconds (clamped to the timeline)."},
      {"split_at_playhead",
       "Split the clip under the playhead into two at the playhead, on every lane that holds a selected clip \u2014 "
       "or on every lane when nothing is selected. Lanes where the playhead sits on a boundary or in a gap are "
       "skipped; if no lane can be split it returns skipped without changing project or selection. However many "
       "lanes are cut, it is one undo step."},
      {"delete_selected",
       "Delete the given clip, or every clip in the current selection when clipID is omitted. Ripple by default. "
       "Reports how many clips it deleted, and which. Undoable."},
      {"set_bpm", "Set the project tempo (beat grid) in BPM, for beat-snapped editing. Undoable."},
      {"clear_beat_grid", "Remove the project's beat grid. Undoable."},
      {"clear_captions", "Remove all auto-captions from the project. Undoable."},
      {"generate_captions",
       "Start on-device speech-to-text auto-captioning of the timeline (async). Returns started only after reserving "
       "a live job; an unavailable source or existing job returns skipped. poll caption_status for running/lastError "
       "(privacy refusals and recognition failures). Needs a clip with speech."},
      {"add_marker", "Add a timeline marker at the playhead (or at a given time). Undoable."},
      {"remove_marker",
       "Remove the marker at the playhead (or at a given time). Returns skipped without moving the playhead when no "
       "marker is within one frame. Undoable."},
      {"clear_markers", "Remove all timeline markers. Undoable."},
      {"undo", "Undo the most recent editing change."},
      {"redo", "Redo the last undone change."},
      {"export_cancel", "Cancel the in-flight export, if any (deletes the partial file). Safe no-op otherwise."},
      {"apply_look",
       "Apply a built-in creative look to every selected video clip (or to clipID alone). Address the look by catalog "
       "filename or English name (see list_looks). Identity is the filename, never a bundle path. Undoable. Skipped "
       "on HDR projects."},
      {"set_transition",
       "Set the outgoing transition on the selected video cuts (kind and optional duration in seconds). Omit seconds "
       "to keep each cut's current duration, or use the kind's default on a hard cut. Reports which cuts now carry "
       "the kind. Does not author the punch pivot or motion-match alignment \u2014 those stay on their existing "
       "surfaces. Undoable. Kinds: " +
           joinedKinds()},
      {"apply_transition_to_all_cuts",
       "Apply one transition kind to every butted cut on the first video lane (the Inspector \u2018Apply to all\u2019 "
       "action). Uses that kind's default duration. Undoable. Kinds: " +
           joinedKinds()},
      {"clear_transition",
       "Clear the outgoing transition on the selected video cuts, back to a hard cut. Reports which cuts it cleared. "
       "Undoable."},
      {"set_clip_crop",
       "Crop the selected video clips (or clipID alone): cut away part of each SOURCE frame before the clip's fit "
       "places what is left. The four edges are fractions of the source width (left/right) or height (top/bottom), "
       "0 = nothing cut, and they are ABSOLUTE \u2014 pass only the edges you want to change. Opposite edges must "
       "leave at least 2% of the axis standing. crop_aspect snaps the crop to the largest centred rectangle of that "
       "shape and keeps the ratio locked for later edits; pass free to release the lock and keep the rectangle. "
       "Cropping needs the clip's source size, which is measured on first use \u2014 a shape asked for before that "
       "measurement lands returns skipped, and the same call then works. A call that names no edge and no shape "
       "changes nothing and returns skipped. Undoable. Shapes: free, " +
           joinedShapes()},
      {"new_project",
       "Start a new, empty project. DISCARDS the current timeline AND its undo history \u2014 this cannot be undone. "
       "Source files are untouched."},
      {"open_project",
       "Open a saved project document (.tamrin, or the legacy .tamrin.json). REPLACES the current timeline and clears "
       "the undo history \u2014 this cannot be undone. Source files are untouched."},
      {"generate_vizi",
       "Auto-generate a vizi from the current clips using a built-in style (see list_styles). REBUILDS the whole base "
       "video lane. Runs asynchronously; returns immediately. One undo step. Source files untouched."},
      {"apply_template",
       "Apply a built-in vizi template (see list_templates), REBUILDING the first video track from the template's "
       "slots. One undo step. Source files untouched."},
      {"replace_clip_source",
       "Re-point a video clip at a different source file (keeps its timeline edits). Async; returns immediately. The "
       "old media is untouched; only a regenerable preview cache is dropped. Video clips only."},
      {"export",
       "Render the timeline to a NEW movie file (async hardware encode; returns immediately \u2014 poll "
       "export_status). Pick a preset OR a codec. For SDR, standard/reels/youtube/square write MP4; ProRes Master and "
       "Custom write MOV. HDR always uses HEVC Main10/MOV. Existing files require overwrite=true; sources stay "
       "untouched."},
      {"export_frame",
       "Export the composited frame at the playhead (or a given time) as a PNG (a cover still). Async."},
      {"import_media",
       "Import media files onto the base video lane (async probe; returns immediately). Paths must stay inside the "
       "open project folder. One undo step after the clips land. Source files are read, never modified."},
      {"save_project",
       "Write the open project document to a path inside the project folder (.tamrin preferred). Never overwrites an "
       "existing file unless overwrite=true, except the currently open document which is an ordinary save. Refuses "
       "source clips, music, and stickers. The file write is not an undo step."},
  };
  // `at` throws `std::out_of_range` for a name with no text. As `build` runs inside the
  // initializer of the static in `all`, a forgotten description makes the first use of the catalog
  // fail instead of publishing a tool without one. A text whose name has no table row is simply
  // never read.
  return texts.at(name);
}

// Shared by `set_transition` and `clear_transition`, so that both describe their optional `clipID`
// in the same words.
const char* const kClipOnlySelection =
    "Optional: the outgoing clip, without changing the selection; omit the property to use the current selection.";
// Points the reader to the tool description because the list of kinds is appended there, in the
// texts of both tools that take this argument.
const char* const kKind = "Transition kind raw value (see the tool description).";

// The single source for which tools exist, their tier and their arguments. Row order is visible
// outside: `all`, `names` and `consentPhrases` all return tools in this order. The rows are
// grouped as read, then write, then destructive, but nothing depends on the grouping, since each
// row carries its own tier.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> table{
      {"list_timeline",
       ToolTier::read,
       "",
       {{"offset", "integer", "Start index into the track list (default 0)."},
        {"limit", "integer", "Max tracks to return (default all)."}},
       {}},
      {"get_selection", ToolTier::read, "", {}, {}},
      {"get_project", ToolTier::read, "", {}, {}},
      {"export_status", ToolTier::read, "", {}, {}},
      {"caption_status", ToolTier::read, "", {}, {}},
      {"list_styles", ToolTier::read, "", {}, {}},
      {"list_templates", ToolTier::read, "", {}, {}},
      {"list_looks", ToolTier::read, "", {}, {}},
      {"select_clip",
       ToolTier::write,
       "select clips",
       {{"clipIDs", "array", "One or more clip UUIDs from list_timeline; every id must name a live clip."}},
       {"clipIDs"}},
      {"seek", ToolTier::write, "move the playhead", {{"seconds", "number", "Playhead position in seconds."}}, {"seconds"}},
      {"split_at_playhead",
       ToolTier::write,
       "split at the playhead",
       {{"clipID", "string",
         "Optional: split this clip's lane only, and select that clip; omit the property to use the selected clips' "
         "lanes, or every lane when nothing is selected."}},
       {}},
      {"delete_selected",
       ToolTier::write,
       "delete the selection",
       {{"clipID", "string",
         "Optional: delete only this clip and leave the rest of the selection standing; omit the property to delete "
         "the current selection."},
        {"ripple", "boolean", "Close the gap left behind (default true)."}},
       {}},
      {"set_bpm", ToolTier::write, "set the tempo", {{"bpm", "number", "Tempo in BPM (clamped to 30\u2026300)."}}, {"bpm"}},
      {"clear_beat_grid", ToolTier::write, "clear the beat grid", {}, {}},
      {"clear_captions", ToolTier::write, "clear captions", {}, {}},
      {"generate_captions", ToolTier::write, "generate captions", {}, {}},
      {"add_marker",
       ToolTier::write,
       "add a marker",
       {{"kind", "string", "generic, beat, or chapter (default generic)."},
        {"label", "string", "Optional marker label."},
        {"seconds", "number", "If set, place the marker here (else at the playhead)."}},
       {}},
      {"remove_marker",
       ToolTier::write,
       "remove a marker",
       {{"seconds", "number", "If set, remove the marker here and move the playhead only when removal succeeds."}},
       {}},
      {"clear_markers", ToolTier::write, "clear markers", {}, {}},
      {"undo", ToolTier::write, "undo", {}, {}},
      {"redo", ToolTier::write, "redo", {}, {}},
      {"export_cancel", ToolTier::write, "cancel an export", {}, {}},
      {"apply_look",
       ToolTier::write,
       "apply a look",
       {{"look", "string", "Catalog filename or English name from list_looks."},
        {"clipID", "string",
         "Optional: apply to this clip only, without changing the selection; omit the property to use the current "
         "selection."}},
       {"look"}},
      {"set_transition",
       ToolTier::write,
       "set a transition",
       {{"kind", "string", kKind},
        {"seconds", "number",
         "Duration in seconds. Omit the property to keep the current duration, or use the kind default."},
        {"clipID", "string", kClipOnlySelection}},
       {"kind"}},
      {"apply_transition_to_all_cuts", ToolTier::write, "apply a transition to all cuts", {{"kind", "string", kKind}},
       {"kind"}},
      {"clear_transition", ToolTier::write, "clear a transition", {{"clipID", "string", kClipOnlySelection}}, {}},
      {"set_clip_crop",
       ToolTier::write,
       "crop a clip",
       {{"crop_left", "number", "Fraction of the source WIDTH cut from the left edge (0\u20261)."},
        {"crop_right", "number", "Fraction of the source WIDTH cut from the right edge (0\u20261)."},
        {"crop_top", "number", "Fraction of the source HEIGHT cut from the picture's top (0\u20261)."},
        {"crop_bottom", "number", "Fraction of the source HEIGHT cut from the picture's bottom (0\u20261)."},
        {"crop_aspect", "string", "Crop shape raw value, or free (see the tool description)."},
        {"clipID", "string",
         "Optional: crop this clip only, without changing the selection; omit the property to use the current "
         "selection."}},
       {}},
      {"new_project", ToolTier::destructive, "start a new project", {}, {}},
      {"open_project",
       ToolTier::destructive,
       "open a project",
       {{"path", "string", "Path to the .tamrin / .tamrin.json / .json project file."}},
       {"path"}},
      {"generate_vizi",
       ToolTier::destructive,
       "generate a vizi",
       {{"style", "string", "Style name from list_styles (e.g. Fast & Punchy, Cinematic)."}},
       {"style"}},
      {"apply_template",
       ToolTier::destructive,
       "apply a template",
       {{"template", "string", "Template name from list_templates (e.g. Quick Cuts)."}},
       {"template"}},
      {"replace_clip_source",
       ToolTier::destructive,
       "replace a clip's source",
       {{"clipID", "string", "Target clip UUID from list_timeline."}, {"path", "string", "Path to the new video file."}},
       {"clipID", "path"}},
      {"export",
       ToolTier::destructive,
       "export a movie",
       {{"outputPath", "string",
         "Destination path (.mp4 for SDR standard/reels/youtube/square; .mov for other targets or HDR)."},
        {"preset", "string",
         "standard, reels, youtube, square, proResMaster, or custom. Omit to use the current selection, initially "
         "standard (H.264 MP4)."},
        {"codec", "string", "proRes422, proRes4444, hevc8, hevc10, or h264 (implies a custom .mov export)."},
        {"bitrateMbps", "number", "Average bitrate in Mbps for h264 only."},
        {"overwrite", "boolean", "Allow overwriting an existing file at outputPath (default false)."}},
       {"outputPath"}},
      {"export_frame",
       ToolTier::destructive,
       "export a frame",
       {{"outputPath", "string", "Destination .png path."},
        {"seconds", "number", "If set, seek here first (else the current playhead)."},
        {"overwrite", "boolean", "Allow overwriting an existing file (default false)."}},
       {"outputPath"}},
      {"import_media",
       ToolTier::destructive,
       "import media",
       {{"paths", "array",
         "Media file paths inside the open project folder (filename in the audit, never a directory)."}},
       {"paths"}},
      {"save_project",
       ToolTier::destructive,
       "save the project",
       {{"outputPath", "string", "Destination path (.tamrin, or a legacy .tamrin.json)."},
        {"overwrite", "boolean", "Allow overwriting an existing file (default false)."}},
       {"outputPath"}},
  };
  return table;
}

// Turns each table row into a descriptor, keeping row order. It is meant to run once, from `all`;
// calling it again would rebuild every schema.
std::vector<MCPToolDescriptor> build() {
  std::vector<MCPToolDescriptor> out;
  for (const auto& entry : entries()) {
    // A map sorted by name, so the order in which a row lists its properties does not carry over:
    // `list_timeline` declares "offset" before "limit", but "limit" is added to the schema first.
    // A name repeated within one row would keep only the last definition.
    std::map<std::string, Value> properties;
    for (const auto& p : entry.properties) {
      // The conversion to `std::string` makes this compare characters; `==` on two `const char*`
      // would compare addresses. Arrays are handled here because they also need an "items" schema,
      // which `prop` does not write. `clipIDs` and `paths` take this branch.
      if (std::string(p.type) == "array") {
        properties[p.name] = Value{{"type", "array"}, {"description", p.description}, {"items", {{"type", "string"}}}};
      } else {
        properties[p.name] = prop(p.type, std::string(p.description));
      }
    }
    // Read tools get no title at all rather than an empty one, and this depends on the tier alone.
    // A title typed into a read row would be dropped here.
    std::optional<std::string> title;
    if (entry.tier != ToolTier::read) title = entry.title;
    out.emplace_back(entry.name, description(entry.name), objectSchema(properties, entry.required), entry.tier,
                     std::move(title));
  }
  return out;
}

// Strips blanks from both ends and leaves inner ones alone. For " undo " the first kept index is 1
// and the last is 4, so 4 - 1 + 1 = 4 characters remain: "undo".
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  // Empty or all-blank text ends here. Without this check `substr` would be given `npos` as its
  // start and throw.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string quoted(const std::string& text) { return Value(text).dump(-1, ' ', false, Value::error_handler_t::strict); }

}  // namespace

// Returns the same list on every call, so callers may keep the reference while the program runs.
const std::vector<MCPToolDescriptor>& all() {
  // Initialization of a local static runs once even when several threads arrive together. If
  // `build` throws, the static stays uninitialized and the next call tries again.
  static const std::vector<MCPToolDescriptor> tools = build();
  return tools;
}

// Schema of a single value. Without a text the "description" key is left out, while an empty text
// still writes the key with an empty string.
Value prop(const std::string& type, const std::optional<std::string>& text) {
  Value out{{"type", type}};
  if (text) out["description"] = *text;
  return out;
}

// Schema of a tool's whole argument object. The names in `required` are taken as given, without a
// check that `properties` holds them.
Value objectSchema(const std::map<std::string, Value>& properties, const std::vector<std::string>& required) {
  // "properties" starts as an empty object so that a tool without arguments, such as `undo`, still
  // publishes {} there instead of lacking the key.
  Value out{{"type", "object"}, {"properties", Value::object()}};
  for (const auto& [name, schema] : properties) out["properties"][name] = schema;
  // Left out when nothing is mandatory, so a schema without "required" means that every argument
  // is optional.
  if (!required.empty()) out["required"] = required;
  return out;
}

// Collects the titles of one tier's tools as phrases, in catalog order and without removing
// duplicates. `build` gives read tools no title, so they contribute nothing here.
std::vector<std::string> consentPhrases(ToolTier tier) {
  std::vector<std::string> out;
  for (const auto& tool : all()) {
    // The title has to be tested before the next line dereferences the optional.
    if (tool.tier() != tier || !tool.tool().annotations.title) continue;
    auto phrase = trimmed(*tool.tool().annotations.title);
    // A title made only of blanks is empty after trimming and is skipped, so a caller that joins
    // the phrases never gets an empty item.
    if (!phrase.empty()) out.push_back(std::move(phrase));
  }
  return out;
}

// Names of one tier's tools in catalog order; a tier without tools gives an empty vector.
std::vector<std::string> names(ToolTier tier) {
  std::vector<std::string> out;
  for (const auto& tool : all())
    if (tool.tier() == tier) out.push_back(tool.tool().name);
  return out;
}

// Writes name, description and tier of the given tools as JSON text; titles and argument schemas
// are not part of it. The layout is assembled by hand, so spacing, key order and the final newline
// are fixed here, and the same list yields the same bytes each time. Tools appear in the order
// passed in, unsorted.
std::string publishedCatalogJSON(const std::vector<MCPToolDescriptor>& tools) {
  std::string body;
  for (const auto& tool : tools) {
    const auto& text = tool.tool().description;
    // A missing or empty description stops the whole publication with an error naming the tool.
    // Since the text is returned only at the end, the caller never receives a partial catalog. A
    // description of blanks alone passes this test.
    if (!text || text->empty()) throw MCPCatalogPublicationError::missingDescription(tool.tool().name);
    // The body is empty only before the first tool, so a comma goes between objects and never
    // after the last one.
    if (!body.empty()) body += ",\n";
    // Only the values need quoting, as the keys are fixed text. They stand in alphabetical order,
    // as do those of the outer object, so a new key should be placed accordingly.
    body += "    {\n      \"description\" : " + quoted(*text) + ",\n      \"name\" : " + quoted(tool.tool().name) +
            ",\n      \"tier\" : " + quoted(velka::rawValue(tool.tier())) + "\n    }";
  }
  std::string out = "{\n  \"product\" : \"tamrin\",\n  \"schema_version\" : 1,\n  \"tools\" : [";
  // An empty list is written as a bracket, a blank line and the closing bracket; otherwise the
  // objects stand between single line breaks. `+` binds tighter than `?:`, so the whole joined
  // text is the second alternative.
  out += body.empty() ? "\n\n  ]" : "\n" + body + "\n  ]";
  return out + "\n}\n";
}

}  // namespace tamrin::TamrinMCPToolCatalog
