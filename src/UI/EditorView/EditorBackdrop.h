#pragma once

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/GenerationCounter.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Playback/PlaybackController.h"
#include "UI/EditorView/EditorBackdropPolicy.h"

namespace tamrin {

// The layer behind the preview column: the panel colour, and under glass-like chrome a blurred,
// slightly desaturated and darkened still of the preview. The still is frozen while the preview
// plays, captured anew when it pauses, and falls back to the poster frame of the project's first
// video clip. Takes no clicks and is hidden from accessibility. GUI thread only.
class EditorBackdrop : public QWidget {
  Q_OBJECT

 public:
  EditorBackdrop(PlaybackController& playback, QWidget* parent = nullptr);
  ~EditorBackdrop() override;

  // Re-reads the player and the settings; a changed refresh token starts a new refresh.
  void update(std::optional<std::filesystem::path> posterURL, platform::CMTime posterTime);
  void refresh() { update(posterURL_, posterTime_); }

  EditorBackdropPolicy policy() const;
  const QImage& frozenStill() const { return frozenStill_; }
  const std::string& refreshToken() const { return token_; }
  // Refreshes that ended by writing the still (or clearing it), for tests that wait on captures.
  std::uint64_t finishedRefreshes() const { return finished_; }

  // The blurred field of `image` for `size`: filled to the blurred source size, desaturated to
  // 0.94, blurred by the radius with opaque edges, the margin cut away. Pure.
  static QImage ambientField(const QImage& image, const QSize& size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void startRefresh();
  void setStill(QImage still);

  PlaybackController& playback_;
  std::optional<std::filesystem::path> posterURL_;
  platform::CMTime posterTime_ = platform::kCMTimeZero;
  std::string token_;
  // A refresh for a changed poster reads the player before the rebuild of the changed project
  // reaches it: the still is taken again once the player has an item other than this one.
  std::optional<std::weak_ptr<platform::PlayerItem>> owedFrom_;
  std::optional<std::string> tokenPoster_;  // the poster part of `token_`
  QImage frozenStill_;
  QImage field_;  // `ambientField` of the still for the current size, darkened
  platform::GenerationCounter refreshes_;
  // The capture under way, cancelled by the refresh after it: left to run, a capture decodes
  // from a key frame up to its time, seconds of every core on a phone's 4K.
  std::optional<platform::CancellationToken> capture_;
  std::uint64_t finished_ = 0;
};

}  // namespace tamrin
