/*
 * Applies picture, colour and sound settings to the selected clips. The setters check their input
 * first, then hand a small edit to mutateInspectorSelectedClips and return its result, so a
 * refused value touches no clip. Picture and colour edits use the videoOnly domain, sound edits
 * anyClip. The local grade has to be created by setLocalGradeShape before its mask, adjustments or
 * curve can be edited, because those edits pass over clips without one.
 */
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Timeline/TimeMath.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;

namespace {

using IDs = std::optional<std::vector<UUID>>;
constexpr auto videoOnly = InspectorBatchDomain::videoOnly;
constexpr auto anyClip = InspectorBatchDomain::anyClip;

bool finite(double v) { return std::isfinite(v); }

// Changes one field on a copy of the mixer and writes the whole mixer back, so the other bands and
// the band's other fields are kept. The member pointer is not tested here; callers must have ruled
// out null.
void setBand(GlobalAdjustments& grade, ViziState::HSLField field, HSLAdjustments::Band band, double value) {
  HSLAdjustments mixer = grade.hsl();
  HSLBand current = mixer[band];
  current.*field = value;
  mixer.set(band, current);
  grade.setHSL(mixer);
}

// A file of the input-LUT store: an absolute path without "." or ".." that lies below the store
// folder and is a regular file there (not a link).
bool isInInputLUTStore(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  // A path that is not in normal form is refused rather than repaired: /a/x/../b.cube normalises
  // to /a/b.cube, so the two differ.
  if (!file.is_absolute() || file.lexically_normal() != file) return false;
  const fs::path store = LUTAccessPolicy::inputLUTStoreFolder().lexically_normal();
  // The comparison goes by path elements, not by text. Seen from /a/luts, the file /a/luts2/x.cube
  // is ../luts2/x.cube and starts with "..", so a folder with a similar name does not count as the
  // store.
  const fs::path relative = file.lexically_relative(store);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
  std::error_code error;
  // symlink_status does not follow a link at the end of the path, so a link is seen as a link.
  // With the error code, a missing file gives false instead of an exception.
  return fs::is_regular_file(fs::symlink_status(file, error));
}

}  // namespace

bool ViziState::setInspectorClipFrameFill(ClipCompositorInstructions::FrameFill fill) {
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [&](VideoClip& c) { c.frameFill() = fill; });
}

// Values are limited to the range 0 to 1, so 1.7 is stored as 1 and -0.2 as 0. The finite test has
// to come first, because a NaN would pass through this min and max unchanged.
bool ViziState::setInspectorOpacity(double value) {
  if (!finite(value)) return false;
  const double stored = std::max(std::min(value, 1.0), 0.0);
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [&](VideoClip& c) { c.opacity() = stored; });
}

bool ViziState::setInspectorBlendMode(BlendMode mode) {
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [&](VideoClip& c) { c.blendMode() = mode; });
}

// The field is a pointer to member and can be null; using a null one is undefined behaviour, so it
// is refused along with non-finite values.
bool ViziState::setInspectorGrade(GradeField field, double value) {
  if (!finite(value) || !field) return false;
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [&](VideoClip& c) { c.color().grade.*field = value; });
}

bool ViziState::setInspectorHSL(HSLField field, HSLAdjustments::Band band, double value) {
  if (!finite(value) || !field) return false;
  return mutateInspectorSelectedClips(videoOnly, std::nullopt,
                                      [&](VideoClip& c) { setBand(c.color().grade, field, band, value); });
}

bool ViziState::setInspectorToneCurve(const ToneCurve& curve) {
  return mutateInspectorSelectedClips(videoOnly, std::nullopt,
                                      [&](VideoClip& c) { c.color().grade.setToneCurve(curve); });
}

// A log space with a LUT takes the other setter, so its path gets the store check whichever of the
// two is called.
bool ViziState::setInspectorInputSpace(const InputColorSpace& space, const IDs& ids) {
  if (space.kind == InputColorSpace::Kind::logWithInputLUT) return setInspectorInputLUT(space.path, ids);
  return mutateInspectorSelectedClips(videoOnly, ids, [&](VideoClip& c) { c.color().inputSpace = space; });
}

// A refused file leaves the clips with the input space they had.
bool ViziState::setInspectorInputLUT(const std::filesystem::path& file, const IDs& ids) {
  if (!isInInputLUTStore(file)) return false;
  const auto space = InputColorSpace::logWithInputLUT(file.string());
  return mutateInspectorSelectedClips(videoOnly, ids, [&](VideoClip& c) { c.color().inputSpace = space; });
}

bool ViziState::clearInspectorLook() {
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [](VideoClip& c) { c.color().look.reset(); });
}

bool ViziState::setInspectorLookAmount(double amount) {
  if (!finite(amount)) return false;
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [&](VideoClip& c) {
    // The amount never creates a look; clips without one are skipped. The test reads through the
    // const accessor, and the mutable one is called only where there is something to write.
    if (std::as_const(c).color().look) c.color().look->amount = amount;
  });
}

bool ViziState::setInspectorAudioVolume(double volume) {
  if (!finite(volume)) return false;
  return mutateInspectorSelectedClips(anyClip, std::nullopt, [&](VideoClip& c) { c.audioVolume() = volume; });
}

bool ViziState::setInspectorMuted(bool muted) {
  return mutateInspectorSelectedClips(anyClip, std::nullopt, [&](VideoClip& c) { c.isMuted() = muted; });
}

bool ViziState::setInspectorFadeIn(double seconds) { return setInspectorFade(seconds, true); }

bool ViziState::setInspectorFadeOut(double seconds) { return setInspectorFade(seconds, false); }

bool ViziState::setInspectorFade(double seconds, bool fadeIn) {
  if (!finite(seconds)) return false;
  // Negative lengths count as 0. At 25 frames a second a frame is 24 of the 600 units, so 0.5 s,
  // or 300 units, lies between frames 12 and 13 and is moved to a frame boundary.
  const CMTime t = platform::CMTimeMakeWithSeconds(seconds >= 0 ? seconds : 0.0, 600);
  const CodableCMTime length(TimeMath::roundToFrame(t, project().frameDuration()));
  return mutateInspectorSelectedClips(anyClip, std::nullopt, [&](VideoClip& c) {
    (fadeIn ? c.fadeIn() : c.fadeOut()) = length;
  });
}

// --- Local grade ----------------------------------------------------------------------------------

std::optional<ClipLocalGrade> ViziState::selectedClipLocalGrade() const {
  // An empty result covers both no selected clip and a clip without a local grade.
  const auto c = selectedClip();
  return c ? c->color().localGrade : std::nullopt;
}

// No kind removes the local grade together with its adjustments. Another kind reshapes the
// existing mask and keeps the adjustments, and the kind already in use changes nothing.
bool ViziState::setLocalGradeShape(std::optional<ClipMask::Kind> kind) {
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [&](VideoClip& c) {
    const auto& current = std::as_const(c).color().localGrade;
    if (!kind) {
      if (current) c.color().localGrade.reset();
    } else if (!current) {
      c.color().localGrade = ClipLocalGrade{ClipMask::defaultMask(*kind), GlobalAdjustments()};
    } else if (current->mask.kind() != *kind) {
      c.color().localGrade->mask = current->mask.retargeted(*kind);
    }
  });
}

// The edit is not called for clips without a local grade, so it can rely on being given an
// existing one.
bool ViziState::rewriteLocalGrade(const std::function<void(ClipLocalGrade&)>& edit) {
  return mutateInspectorSelectedClips(videoOnly, std::nullopt, [&](VideoClip& c) {
    if (std::as_const(c).color().localGrade) edit(*c.color().localGrade);
  });
}

// The edit runs twice for a clip with a local grade, first on a throwaway copy and then on the
// stored mask. It must depend on nothing but the mask it is given, or the mask written could
// differ from the one tested.
bool ViziState::updateLocalGradeMask(const std::function<void(ClipMask&)>& edit) {
  // A mask the document reader would refuse is never stored: the edit is tried on every
  // targeted mask first and, when one comes out undrawable, nothing is written.
  for (const auto& id : orderedSelectedClipIDs(videoOnly, std::nullopt)) {
    const auto c = clip(id);
    if (!c || !c->color().localGrade) continue;
    ClipMask probe = c->color().localGrade->mask;
    edit(probe);
    if (!probe.isValid()) return false;
  }
  return rewriteLocalGrade([&](ClipLocalGrade& local) { edit(local.mask); });
}

bool ViziState::setLocalGrade(GradeField field, double value) {
  if (!finite(value) || !field) return false;
  return rewriteLocalGrade([&](ClipLocalGrade& local) { local.grade.*field = value; });
}

// The null test matters here because setBand uses the pointer without looking at it.
bool ViziState::setLocalGradeHSL(HSLField field, HSLAdjustments::Band band, double value) {
  if (!finite(value) || !field) return false;
  return rewriteLocalGrade([&](ClipLocalGrade& local) { setBand(local.grade, field, band, value); });
}

// Sets the curve of the masked grade; the clip's main grade keeps its own.
bool ViziState::setLocalGradeToneCurve(const ToneCurve& curve) {
  return rewriteLocalGrade([&](ClipLocalGrade& local) { local.grade.setToneCurve(curve); });
}

}  // namespace tamrin
