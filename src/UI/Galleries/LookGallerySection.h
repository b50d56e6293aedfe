#pragma once

#include <QImage>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/LUTEntry.h"
#include "Engine/Document/VideoClip.h"
#include "Platform/Observation/Subscription.h"
#include "UI/Galleries/LookPreviewStore.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace tamrin {

class GalleryGrid;
class GalleryTileButton;
class InspectorSlider;
class ViziState;

// The look LUT block of a clip's Color tab: the built-in looks and the user's folder of `.cube`
// files as galleries of preview tiles (the clip's frame through each look), the applied look's
// amount and its removal. Looks are Rec.709 material: on HDR projects the tiles are disabled and a
// note says why. Everything but the tiles is read from the state on every refresh. GUI thread.
class LookGallerySection : public QWidget {
  Q_OBJECT

 public:
  explicit LookGallerySection(ViziState& state, QWidget* parent = nullptr,
                              std::unique_ptr<LookPreviewStore> previews = nullptr);
  ~LookGallerySection() override;

  // --- What each refresh derives from the state --------------------------------------------------
  // The selected clip when it lies on a video track, else the first clip of the first video track.
  std::optional<VideoClip> previewClip() const;
  LookPreviewIdentity previewIdentity() const;
  bool isCurrentLook(const LUTEntry& entry) const;
  std::string displayName(const LUTEntry& entry) const;
  bool isHDR() const;

  // The height of a group's scroll view: 86 points a row of two tiles, at most 240.
  static int groupHeight(std::size_t entryCount);

  void refresh();

  // --- Parts, for tests ---------------------------------------------------------------------------
  LookPreviewStore& previews() const { return *previews_; }
  // Built-in tiles first, then the user's.
  std::vector<GalleryTileButton*> tiles() const;
  QPushButton& folderButton() const { return *folder_; }
  QLabel& hdrNote() const { return *hdrNote_; }
  QLabel& emptyText() const { return *empty_; }
  QScrollArea& builtInScroll() const { return *builtInScroll_; }
  QScrollArea& userScroll() const { return *userScroll_; }
  QWidget& userGroup() const { return *userGroup_; }
  QWidget& amountBlock() const { return *amountBlock_; }
  InspectorSlider& amountSlider() const { return *amount_; }
  QPushButton& removeButton() const { return *remove_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Group {
    QScrollArea* scroll = nullptr;
    GalleryGrid* grid = nullptr;
    std::vector<LUTEntry> entries;
  };
  QWidget* makeGroup(const QString& title, Group& group);
  void fillGroup(Group& group, const std::vector<LUTEntry>& entries);
  void updateTiles();
  QImage pictureOf(const LUTEntry& entry);

  ViziState& state_;
  std::unique_ptr<LookPreviewStore> previews_;
  std::optional<LookPreviewIdentity> shownIdentity_;
  bool stale_ = false;
  // The pictures of the published tiles, made once per tile.
  std::map<const LookBitmap*, QImage> pictures_;

  QPushButton* folder_ = nullptr;
  QLabel* hdrNote_ = nullptr;
  Group builtIn_;
  Group user_;
  QWidget* userGroup_ = nullptr;
  QScrollArea* builtInScroll_ = nullptr;
  QScrollArea* userScroll_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* amountBlock_ = nullptr;
  InspectorSlider* amount_ = nullptr;
  QPushButton* remove_ = nullptr;
  platform::Subscription stateSubscription_;
  platform::Subscription tilesSubscription_;
};

}  // namespace tamrin
