#include "Platform/Text/FontRequest.h"

#include <QFontDatabase>
#include <QStringList>

#include "Platform/Text/QtText.h"

namespace platform {

namespace {

// Stable metrics: the same face on every machine we build on, whatever the desktop's choice.
constexpr const char* kPinnedSystemFamily = "DejaVu Sans";
constexpr int kRegular = 400;
constexpr int kSemibold = 600;
constexpr int kBold = 700;

std::optional<QString> installedFamily(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  for (const QString& family : QFontDatabase::families())
    if (family.compare(name, Qt::CaseInsensitive) == 0) return family;
  return std::nullopt;
}

// The weight of the family's real bold face: the upright face of weight 600 or more closest to
// bold. Asking Qt for a weight the family lacks would embolden the plain face artificially.
std::optional<int> boldFaceWeight(const QString& family) {
  std::optional<int> best;
  for (const QString& style : QFontDatabase::styles(family)) {
    if (QFontDatabase::italic(family, style)) continue;
    const int weight = QFontDatabase::weight(family, style);
    if (weight < kSemibold) continue;
    if (!best || std::abs(weight - kBold) < std::abs(*best - kBold)) best = weight;
  }
  return best;
}

// The weight of the face that draws semibold: the family's upright face above regular and at most
// semibold, heaviest first, else its regular face. Asked for a weight it lacks, the font matcher
// takes the next heavier face, so a family without a semibold face would draw it with its bold
// one and bold would look no different.
int semiboldFaceWeight(const QString& family) {
  int best = kRegular;
  for (const QString& style : QFontDatabase::styles(family)) {
    if (QFontDatabase::italic(family, style)) continue;
    const int weight = QFontDatabase::weight(family, style);
    if (weight > best && weight <= kSemibold) best = weight;
  }
  return best;
}

}  // namespace

bool isFontFamilyInstalled(const std::string& family) {
  text::requireGuiApplication();
  return installedFamily(QString::fromStdString(family)).has_value();
}

ResolvedFont resolveFont(const FontRequest& request) {
  text::requireGuiApplication();
  if (request.family) {
    if (const auto family = installedFamily(QString::fromStdString(*request.family))) {
      int weight = kRegular;
      if (request.bold)
        if (const auto bold = boldFaceWeight(*family)) weight = *bold;
      return {family->toStdString(), weight, request.pixelSize, false};
    }
  }
  QString system = installedFamily(QString::fromLatin1(kPinnedSystemFamily))
                       .value_or(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return {system.toStdString(), request.bold ? boldFaceWeight(system).value_or(kBold) : semiboldFaceWeight(system),
          request.pixelSize, true};
}

}  // namespace platform
