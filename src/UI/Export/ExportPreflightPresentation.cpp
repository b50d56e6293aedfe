/*
 * Turns the values of a finished export summary into localized text, without computing any export
 * setting itself. Each value has its own function returning a bare text, and confirmationText puts
 * a label before each one and joins the lines. No state is kept between calls, though the texts
 * depend on the current language and locale.
 */
#include "UI/Export/ExportPreflightPresentation.h"

#include <QLocale>

#include "Localization/L10n.h"
#include "Engine/DisplayNames/FrameRateDisplay.h"

namespace tamrin::ExportPreflightPresentation {

namespace {

// The warning sign in its text presentation, then a space.
constexpr const char* kWarningPrefix = warningPrefix;

// The label and the %@ placeholder form one localized string, so a translation can place the value
// where its language needs it.
std::string row(const char* format, const std::string& value) {
  return L10n::trf(format, std::nullopt, {value}, "Export preflight confirmation row");
}

}  // namespace

std::string target(const ExportPreflightSummary& summary) {
  // Checked first because a custom HDR export does not follow the share target, whose name would
  // mislead here.
  if (summary.usesCustomHDRTarget) return L10n::tr("Custom HDR", {}, "Export preflight target");
  return displayName(summary.shareTarget);
}

std::string container(ExportPreflightSummary::Container container) {
  return container == ExportPreflightSummary::Container::mp4
             ? L10n::tr("MPEG-4 (.mp4)", {}, "Export preflight container")
             : L10n::tr("QuickTime (.mov)", {}, "Export preflight container");
}

std::string codec(const ExportPreflightSummary::Codec& codec) {
  switch (codec.kind) {
    case ExportCodec::Kind::h264:
      // Megabits are decimal: an average of 8,000,000 bits per second reads as 8 Mbps.
      return L10n::trf("H.264 (%lld Mbps)", std::nullopt, {codec.averageBitRate / 1'000'000},
                       "Export preflight codec");
    case ExportCodec::Kind::hevc8: return L10n::tr("HEVC 8-bit", {}, "Export preflight codec");
    case ExportCodec::Kind::hevc10: return L10n::tr("HEVC 10-bit", {}, "Export codec");
    case ExportCodec::Kind::proRes422: return L10n::tr("ProRes 422", {}, "Export codec");
    case ExportCodec::Kind::proRes4444: return L10n::tr("ProRes 4444", {}, "Export codec");
  }
  // Reached only by a value outside the cases above, which gives an empty text. With no default
  // label in the switch, a compiler can warn when a new kind is left unhandled.
  return {};
}

std::string resolution(const ExportPreflightSummary& summary) {
  // Uses the multiplication sign with a space on each side, as in 1920 × 1080, and plain digits
  // without group separators.
  return std::to_string(summary.width) + " \u00D7 " + std::to_string(summary.height);
}

std::string frameRate(const ExportPreflightSummary& summary) {
  return FrameRateDisplay::label(summary.fps, summary.ntsc);
}

// The number follows the default locale and keeps one decimal: 1,500,000 bytes reads as 1.5 MB in
// English.
std::string estimatedSize(const ExportPreflightSummary& summary) {
  // Decimal units, as a file manager counts a file's size.
  const auto bytes = QLocale().formattedDataSize(summary.estimatedBytes, 1, QLocale::DataSizeSIFormat).toStdString();
  return L10n::trf("Approx. %@", std::nullopt, {bytes}, "Export preflight estimated size");
}

std::string warning(ExportPreflightSummary::Warning warning) {
  using W = ExportPreflightSummary::Warning;
  switch (warning) {
    case W::hdrForcesHEVC10:
      return L10n::tr("HDR output requires HEVC 10-bit; the selected codec will be replaced.", {},
                      "Export preflight warning");
    case W::shareTargetIgnoredForHDR:
      return L10n::tr("Social presets are unavailable for HDR; a custom .mov will be written.", {},
                      "Export preflight warning");
    case W::aspectDoesNotMatchTarget:
      return L10n::tr("The canvas aspect ratio does not match this target.", {}, "Export preflight warning");
    case W::noTimelineMedia:
      return L10n::tr("There is no timeline media to export.", {}, "Export preflight warning");
  }
  // As in codec, an unlisted value gives an empty text, which confirmationText would show as a
  // bare warning sign.
  return {};
}

std::string confirmationText(const ExportPreflightSummary& summary) {
  // The first row starts the text and each later line brings its own line feed in front, which is
  // why none trails at the end.
  std::string text = row("Target: %@", target(summary));
  text += "\n" + row("Container: %@", container(summary.container));
  text += "\n" + row("Codec: %@", codec(summary.codec));
  text += "\n" + row("Color: %@", displayName(summary.deliveryTarget));
  text += "\n" + row("Resolution: %@", resolution(summary));
  text += "\n" + row("Frame rate: %@", frameRate(summary));
  text += "\n" + row("Estimated size: %@", estimatedSize(summary));
  // Warnings keep the order they have in the summary; with none, the text ends at the estimated
  // size.
  for (const auto w : summary.warnings) text += "\n" + std::string(kWarningPrefix) + warning(w);
  return text;
}

}  // namespace tamrin::ExportPreflightPresentation
