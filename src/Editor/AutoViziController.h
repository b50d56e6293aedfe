#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Editor/FastViziController.h"
#include "Editor/FileChooser.h"
#include "Engine/Document/MusicBed.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Vizi/ViziStyle.h"
#include "Engine/Vizi/ViziTemplate.h"
#include "Platform/Concurrency/LatestRun.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Observation/Published.h"
#include "Playback/ObservableObject.h"

namespace tamrin {

// What the vizi generators (styles and templates, and the trend-cut gallery) need: the first-cut
// host's requirements and the epoch that moves whenever the whole project is replaced.
class AutoViziHost : public FastViziHost {
 public:
  virtual std::uint64_t currentDocumentReplacementEpoch() const = 0;

 protected:
  ~AutoViziHost() = default;
};

// Automatic reels and vizi templates: the style and template catalogues, a generation job that
// a newer request cannot start over (it is dropped), an invalidation or any edit makes void, and
// the template commands (apply at once, save and load through the window's panels). Every
// outcome is a status line; a result is installed whole as one undo step or not at all. Main
// actor only; the generator itself runs on the worker pool on value copies.
class AutoViziController : public ObservableObject {
  platform::LatestRun jobs_;

 public:
  using MusicDurationProvider =
      std::function<platform::Task<std::optional<platform::CMTime>>(std::optional<MusicBed> bed)>;
  // Without a song and a requested length, a vizi lasts the footage, at most this long.
  static constexpr double autoFootageFallbackCapSeconds = 60;

  AutoViziController();
  ~AutoViziController() override;

  AutoViziHost* host = nullptr;
  platform::Published<std::vector<ViziStyle>> bundledStyles;
  platform::Published<int> selectedStyleIndex{0};
  platform::Published<bool> isGeneratingVizi{false};
  const std::uint64_t& generation = jobs_.generation();
  // The running job's cancellation; none when idle.
  const std::optional<platform::CancellationToken>& generationTask = jobs_.task();
  platform::Published<std::vector<ViziTemplate>> bundledTemplates;
  platform::Published<int> selectedTemplateIndex{0};
  // The playable duration of the bed's file; nothing when it cannot be read. Any thread.
  MusicDurationProvider musicDurationProvider = defaultMusicDuration;
  // The window's panels and the user's LUT folder, as the editor state has them now.
  std::function<std::shared_ptr<FileChooser>()> fileChooserProvider;
  std::function<std::optional<std::filesystem::path>()> lutFolderProvider;

  void setSelectedStyleIndex(int index) { publish(selectedStyleIndex, index); }
  void setSelectedTemplateIndex(int index) { publish(selectedTemplateIndex, index); }

  void generateVizi(const ViziStyle& style);
  void generateVizi(const ViziStyle& style, const std::vector<VideoClip>& sources, std::optional<double> targetSeconds);
  void generateSelectedVizi();
  void applyTemplate(const ViziTemplate& viziTemplate);
  void applySelectedTemplate();
  void presentSaveTemplatePanel();
  void presentLoadTemplatePanel();
  void invalidateActiveGeneration();

  // The requested length when it is positive and finite, else what is left of the song after the
  // bed's in-point, else the footage up to the fallback cap.
  static platform::CMTime viziTarget(std::optional<double> targetSeconds,
                                     const std::optional<platform::CMTime>& musicDuration,
                                     const platform::CMTime& footageTotal, std::int32_t timescale,
                                     const platform::CMTime& musicSourceStart = platform::kCMTimeZero);
  static platform::Task<std::optional<platform::CMTime>> defaultMusicDuration(std::optional<MusicBed> bed);

 private:
  struct Alive {
    AutoViziController* controller;
  };
  struct Job;

  static platform::Task<void> runGeneration(std::weak_ptr<Alive> self, std::shared_ptr<const Job> job);
  bool jobIsCurrent(const Job& job) const;
  void installGenerated(const Job& job, VideoProject result);
  void endJob(const Job& job);

  std::shared_ptr<Alive> alive_;
};

}  // namespace tamrin
