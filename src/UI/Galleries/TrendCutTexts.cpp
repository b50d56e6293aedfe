/*
 * Builds the words for a trend cut's badge, validity, tempo, sound and guide track, and decides
 * alongside them which lines warn. The functions keep no state: the caller passes in the current
 * time, and gets back a string, an optional that is empty when the line does not apply, or Line
 * values in display order. Fixed words go through tr and formatted ones through trf, two local
 * shorthands for L10n. Only slotList formats its numbers itself.
 */
#include "UI/Galleries/TrendCutTexts.h"

#include <charconv>

#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"
#include "UI/Panels/PanelTexts.h"

namespace tamrin::TrendCutTexts {
namespace {

// The seconds from 1970 to 2001, added to turn the dates used here into Unix time.
constexpr double kUnixOfReferenceDate = 978307200.0;

// std::to_chars ignores the locale, which keeps the full stop in every language. A number too long
// for the buffer gives an empty string.
std::string oneDecimal(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

std::string tr(std::string_view key, std::string_view comment) { return L10n::tr(key, {}, comment); }

std::string trf(std::string_view key, const std::vector<FormatArg>& values, std::string_view comment) {
  return L10n::trf(key, std::nullopt, values, comment);
}

}  // namespace

std::string badgeText(const AudioBadge& badge) {
  constexpr std::string_view comment = "Trend cut audio badge";
  // A bound badge names its platform as a limit, the other kind as the place to choose: "TikTok
  // only" against "Choose in TikTok".
  const bool bound = badge.kind == AudioBadge::Kind::platformBound;
  switch (badge.platform) {
    case TemplateAudioPlatform::instagram: return tr(bound ? "Instagram only" : "Choose in Instagram", comment);
    case TemplateAudioPlatform::tiktok: return tr(bound ? "TikTok only" : "Choose in TikTok", comment);
    // Without a platform to name, control leaves the switch for the neutral wording below it.
    case TemplateAudioPlatform::none: break;
  }
  return tr(bound ? "Audio excluded" : "Native audio selection", comment);
}

bool badgeWarns(const AudioBadge& badge) {
  // Native selection warns by its kind alone, even when the badge's own flag is off.
  return badge.kind == AudioBadge::Kind::nativeSelectionRequired || badge.warns;
}

std::optional<std::string> rhythmSummary(const TrendCutTemplate& trendCut) {
  const auto cuts = TrendCutGalleryController::cutCount(trendCut);
  if (cuts == 0) return std::nullopt;
  return L10n::trendCutRhythmSummary(static_cast<std::int64_t>(cuts), TrendCutGalleryController::totalSeconds(trendCut));
}

std::string slotList(const std::vector<double>& seconds) {
  std::string out;
  for (double s : seconds) {
    // The arrow goes in only once something has been written, so {0.5, 1} gives "0.5 s → 1.0 s"
    // with none at either end. An empty list gives an empty string.
    if (!out.empty()) out += " \u2192 ";
    out += oneDecimal(s) + " s";
  }
  return out;
}

std::string mediumDate(double date) { return PanelTexts::dateText(date + kUnixOfReferenceDate, PanelTexts::DateParts::date); }

std::vector<Line> validityLines(const TrendCutTemplate& trendCut, double now) {
  constexpr std::string_view comment = "Trend cut validity";
  // The comparison is strict: at exactly validUntil the trend has not yet expired, and without an
  // end date it never does.
  const bool expired = trendCut.validUntil && now > *trendCut.validUntil;
  std::vector<Line> lines;
  if (trendCut.validFrom) lines.push_back({trf("Valid from %@", {mediumDate(*trendCut.validFrom)}, comment)});
  if (trendCut.validUntil) {
    // Line is filled by position: words, monospaced, warns. The false in the middle is therefore
    // the font choice and expired is the warning.
    lines.push_back({trf("Valid until %@", {mediumDate(*trendCut.validUntil)}, comment), false, expired});
  }
  if (expired) {
    // This note stays quiet, because the end date above it already carries the warning.
    lines.push_back({tr("This trend's validity window has ended — the cut still applies, but the trend may be over.",
                        "Trend cut expired explanation")});
  }
  return lines;
}

std::optional<std::string> tempoLine(const TrendCutTemplate& trendCut) {
  const auto& grid = trendCut.recipe().beatGrid;
  if (!grid) return std::nullopt;
  return trf("%.0f BPM — downbeat at %.1f s", {grid->bpm, grid->offset.cmTime().seconds()}, "Trend cut tempo summary");
}

std::optional<std::string> soundAnchorLine(const TrendCutTemplate& trendCut) {
  if (!trendCut.audio) return std::nullopt;
  const auto& offset = trendCut.audio->soundStartOffset();
  // The negated comparison also turns away NaN, together with zero and negative offsets. Only a
  // start inside the sound is worth a line.
  if (!offset || !(*offset > 0)) return std::nullopt;
  return trf("Prepared for the section starting %.1f s into the sound.", {*offset}, "Trend cut sound section anchor");
}

std::string cueOffset(double seconds) { return trf("%.1fs", {seconds}, "Cue offset in seconds"); }

// The platform is named only when the user has to choose the sound there, and that line always
// warns. Otherwise the wording is the same for every platform, and the badge's flag decides the
// look.
Line policyExplanation(const AudioBadge& badge, TemplateAudioPlatform platform) {
  if (badge.kind == AudioBadge::Kind::nativeSelectionRequired) {
    return {trf("No usable publishable sound ID is available. Export without platform audio, then choose audio "
                "natively in %@.",
                {L10nDisplayNames::audioPlatformName(platform)}, "Trend cut native audio explanation"),
            false, true};
  }
  return {tr("The sound ID is a platform reference only; a universal export never includes or renders it.",
             "Trend cut audio policy explanation"),
          false, badge.warns};
}

std::vector<Line> referenceMetadata(const PlatformAudioReference& audio, double now) {
  using Controller = TrendCutGalleryController;
  std::vector<Line> lines;
  if (const auto url = Controller::nonEmpty(audio.externalURL)) {
    // The URL is the one monospaced line of this list.
    lines.push_back({trf("Reference URL %@", {*url}, "Trend cut audio reference URL"), true, false});
  }
  constexpr std::string_view region = "Trend cut audio region";
  if (const auto value = Controller::nonEmpty(audio.region)) {
    lines.push_back({trf("Region %@", {*value}, region)});
  } else {
    lines.push_back({tr("Region not specified", region)});
  }
  constexpr std::string_view account = "Trend cut audio account requirement";
  if (const auto value = Controller::nonEmpty(audio.accountKind)) {
    lines.push_back({trf("Account type %@", {*value}, account)});
  } else {
    lines.push_back({tr("Account type not specified", account)});
  }
  constexpr std::string_view rights = "Trend cut audio rights metadata";
  // Commercial use has three states: unknown and not allowed both warn, and only a stated
  // permission stays quiet. The unset case must come first, since the next branch dereferences the
  // value.
  if (!audio.commercialUse) {
    lines.push_back({tr("Commercial-use rights unknown", rights), false, true});
  } else if (*audio.commercialUse) {
    lines.push_back({tr("Platform metadata: commercial use allowed", rights)});
  } else {
    lines.push_back({tr("Platform metadata: commercial use not allowed", rights), false, true});
  }
  constexpr std::string_view expiry = "Trend cut audio expiry";
  if (!audio.expiresAt) {
    lines.push_back({tr("Audio-reference expiry not specified", expiry)});
  } else {
    // One answer drives both the warning on the date and the extra line that tells what expiry
    // means for the export.
    const bool expired = audio.isExpired(now);
    lines.push_back({trf("Audio reference valid until %@", {mediumDate(*audio.expiresAt)}, expiry), false, expired});
    if (expired) {
      lines.push_back({tr("The audio reference has expired; export stays without platform audio and requires "
                          "native selection.",
                          "Trend cut expired audio explanation"),
                       false, true});
    }
  }
  return lines;
}

std::vector<Line> guideLines(const GuideAudioReference& guide) {
  // The guide line is there in any case; the licence follows only when nonEmpty yields a note.
  std::vector<Line> lines{{trf("Guide track \u201C%@\u201D — editing aid only, never part of any export.",
                               {guide.assetName}, "Trend cut guide audio")}};
  if (const auto note = TrendCutGalleryController::nonEmpty(guide.licenseNote)) {
    lines.push_back({trf("Guide-track license: %@", {*note}, "Trend cut guide audio license")});
  }
  return lines;
}

}  // namespace tamrin::TrendCutTexts
