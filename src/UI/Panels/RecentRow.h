#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "Engine/History/RecentEntry.h"
#include "Platform/Concurrency/CancellationToken.h"

class QPushButton;

namespace tamrin {

// Whether a recent project's file was found by the last probe.
struct EntryReachability {
  enum class Kind { reachable, unprobed, missing };
  Kind kind = Kind::unprobed;
  std::filesystem::path url;  // reachable only

  static EntryReachability reachable(std::filesystem::path url) { return {Kind::reachable, std::move(url)}; }
  static EntryReachability unprobed() { return {}; }
  static EntryReachability missing() { return {Kind::missing, {}}; }
  bool operator==(const EntryReachability& other) const {
    return kind == other.kind && (kind != Kind::reachable || url == other.url);
  }
};

// The identity of one probe: a new generation probes again.
struct ProbeKey {
  platform::UUID entry;
  int generation = 0;
  bool operator==(const ProbeKey&) const = default;
};

// A recent project's card: its poster (the placeholder until one arrives), its name, how long ago
// it was opened and, while its file is missing, the "Missing" badge, all at 45 % opacity then.
class ProjectCard : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ProjectCard(RecentEntry entry, QWidget* parent = nullptr);
  // Poster, name line and date line with their gaps.
  static int height();

  void setMissing(bool missing);
  bool missing() const { return missing_; }
  void setPoster(QImage poster);
  const QImage& poster() const { return poster_; }
  // How long ago the entry was opened, as the date line shows it (told once, when made).
  const QString& relativeDate() const { return date_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The rounded poster area with its outline over the background, at full opacity.
  QPixmap posterFace(QSize size, qreal scale);
  // The name or date line as drawn: shared by every card showing the same text at that width.
  QPixmap textLine(const QString& text, bool nameLine);

  RecentEntry entry_;
  QString name_;
  QString date_;
  bool missing_ = false;
  QImage poster_;
  QPixmap posterFace_;  // of `poster_`, made on first paint
  QRgb posterFaceBackground_ = 0;
};

// One cell of the start screen's grid: probes off the main actor whether its entry's file can
// still be found (again for each new probe generation), loads the poster from where it was found,
// opens on click and offers to forget the entry. The card fills the top; the remove link, made
// the first time it is needed, sits below it while shown. GUI thread only.
class RecentRow : public QWidget {
  Q_OBJECT

 public:
  RecentRow(RecentEntry entry, int probeGeneration, std::function<void()> onOpen, std::function<void()> onRemove,
            QWidget* parent = nullptr);
  ~RecentRow() override;

  const RecentEntry& entry() const { return entry_; }
  const EntryReachability& reachability() const { return reachability_; }
  ProbeKey probeKey() const { return {entry_.id, probeGeneration_}; }
  void setProbeGeneration(int generation);
  // The file the poster is read from: where the probe found it, else the last known path.
  std::filesystem::path posterURL() const;
  ProjectCard& card() const { return *card_; }
  // The "Remove from Recents" link, shown only while missing.
  QPushButton& removeLink() const;
  // Number of poster loads started so far.
  int posterLoads() const { return posterLoads_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void probe();
  void setReachability(EntryReachability reachability);
  void loadPoster();
  void updateAccessibility();
  void placeChildren();

  RecentEntry entry_;
  int probeGeneration_;
  std::function<void()> onOpen_;
  std::function<void()> onRemove_;
  EntryReachability reachability_;
  std::optional<std::filesystem::path> loadedPosterURL_;
  // Cancelled with the row: a poster nobody will see is not read, its document least of all.
  platform::CancellationToken posterLoadsCancel_;
  int posterLoads_ = 0;
  bool started_ = false;
  ProjectCard* card_ = nullptr;
  mutable QPushButton* removeLink_ = nullptr;
};

}  // namespace tamrin
