#pragma once

// A test that measures or draws text sets the application font it depends on for as long as it
// runs and puts back the one it found: a test binary run whole then lays out as each test does
// alone in its own process, whatever ran before it.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>

#include <optional>

namespace tamrin::test {

class ApplicationFont {
 public:
  // No font: the platform's own, as a process starts with.
  explicit ApplicationFont(const std::optional<QFont>& font = std::nullopt) : previous_(QApplication::font()) {
    QApplication::setFont(font.value_or(QFontDatabase::systemFont(QFontDatabase::GeneralFont)));
  }
  ~ApplicationFont() { QApplication::setFont(previous_); }
  ApplicationFont(const ApplicationFont&) = delete;
  ApplicationFont& operator=(const ApplicationFont&) = delete;

  // Debian's desktop font at a size in points.
  static QFont dejaVuSans(int points) { return QFont(QStringLiteral("DejaVu Sans"), points); }

 private:
  QFont previous_;
};

}  // namespace tamrin::test
