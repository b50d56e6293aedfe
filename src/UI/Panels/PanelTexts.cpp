/*
 * Computes the values for a text, then has `L10n` look up the format and fill them in. Dates take
 * a further step through ICU, whose formatters are kept in a table shared by all callers under a
 * lock. `lutImportMessage()` works the other way round: it rethrows a stored exception to learn
 * its type and picks a fixed text from that.
 */
#include "UI/Panels/PanelTexts.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Engine/Color/InputLUTImport.h"
#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "Platform/Concurrency/CancellationToken.h"

namespace tamrin::PanelTexts {

std::string captionTimingText(const Caption& caption, std::optional<std::string_view> localeID) {
  const auto range = caption.timeRange();
  const double start = platform::CMTimeGetSeconds(range.start);
  const double duration = platform::CMTimeGetSeconds(range.duration);
  // Each number is rounded on its own, so the shown figures need not add up: a start and a length
  // of 0.04 s read "0.0s → 0.1s  (0.0s)".
  return L10n::trf("%.1fs → %.1fs  (%.1fs)", localeID, {start, start + duration, duration}, "Overlay timeline span");
}

std::string captionSegmentCount(std::int64_t count) {
  return L10n::trf("%lld segments", std::nullopt, {count}, "Caption segment count");
}

std::string versionLabel(std::int64_t position, std::int64_t total, const std::string& date,
                         std::optional<std::string_view> localeID) {
  return L10n::trf("Version %lld of %lld — %@", localeID, {position, total, date}, "Project history version label");
}

std::string dateText(double unixSeconds, DateParts parts, std::optional<std::string_view> localeID) {
  // Resolved before it becomes part of the table's key, so a call without a locale shares its
  // formatter with one that names the same locale.
  const std::string id = L10n::shared().dateLocale(localeID);
  const auto dateStyle = parts == DateParts::time ? icu::DateFormat::kNone : icu::DateFormat::kMedium;
  const auto timeStyle = parts == DateParts::date ? icu::DateFormat::kNone : icu::DateFormat::kMedium;
  // One formatter per locale and form: making one costs far more than formatting with it.
  static std::mutex mutex;
  static std::map<std::pair<std::string, DateParts>, std::unique_ptr<icu::DateFormat>> formats;
  // Held until the function returns, so it covers the formatting as well as the lookup: the
  // formatter belongs to all callers.
  std::lock_guard lock(mutex);
  // A first request inserts an empty pointer, which the next line fills. If ICU cannot make the
  // formatter it stays empty, the result is an empty string, and the next call tries again.
  auto& format = formats[{id, parts}];
  if (!format) format.reset(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icu::Locale(id.c_str())));
  icu::UnicodeString text;
  // ICU counts in milliseconds: 1.5 s goes in as 1500.
  if (format) format->format(unixSeconds * 1000.0, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string snapshotDateText(const std::optional<Date>& date, std::optional<std::string_view> localeID) {
  if (!date) return L10n::tr("Unknown date", {}, "Project history snapshot date fallback");
  // The clock's tick differs between platforms, so the time is first brought to whole
  // milliseconds; anything finer is dropped.
  const double millis = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count());
  return dateText(millis / 1000.0, DateParts::dateAndTime, localeID);
}

std::string inputLUTLine(const std::string& path) {
  return L10n::trf("Input LUT: %@", std::nullopt, {std::filesystem::path(path).filename().string()},
                   "Selected input LUT");
}

// `failure` must hold an exception, as rethrowing a null pointer is undefined. A cancellation
// gives no text, so callers must treat none as nothing to report, not as success.
std::optional<std::string> lutImportMessage(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const platform::CancellationError&) {
    return std::nullopt;
  } catch (const InputLUTImport::Failure& refusal) {
    // There is no default: a refusal of any other kind leaves the `try` block and gets the storage
    // message at the end, like every unrecognised exception.
    switch (refusal.kind()) {
      case InputLUTImport::FailureKind::notCube:
      case InputLUTImport::FailureKind::notRegularFile:
        return L10n::tr("Choose a .cube file. Open ZIP files or disk images first.", {}, "LUT file type error");
      case InputLUTImport::FailureKind::tooLarge:
        return L10n::tr("This LUT is too large. Choose a .cube smaller than 64 MB.", {}, "LUT size error");
      case InputLUTImport::FailureKind::invalidCube:
        return L10n::tr("This file is not a readable 3D LUT. Choose a 3D .cube, not a 1D LUT, or download it again.", {},
                        "LUT parse error");
    }
  } catch (...) {
  }
  return L10n::tr("The LUT could not be saved. Check file access and free disk space, then try again.", {},
                  "LUT storage error");
}

}  // namespace tamrin::PanelTexts
