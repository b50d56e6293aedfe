// The window's music and audio panels, offscreen: every file type their filters offer, made with
// ffmpeg, is read by the media layer as it is (neither panel's road remuxes a file first).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

#include "AppLaunch.h"
#include "Editor/ViziState.h"
#include "Platform/Media/Asset.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "UI/MainWindow/TamrinMainWindow.h"

namespace tamrin::test {
namespace {

// The patterns ("*.mp3") of the filters of the panel that `open` shows, which is then cancelled.
QStringList offeredPatterns(const std::function<void()>& open) {
  QStringList patterns;
  QTimer answerer;
  answerer.setInterval(10);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    // The panel as soon as it shows, whether or not it has become the active modal window yet.
    QFileDialog* panel = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) panel = dialog;
    if (!panel) return;
    for (const QString& filter : panel->nameFilters()) {
      for (const auto& match : QRegularExpression(QStringLiteral("\\*\\.[A-Za-z0-9]+")).globalMatch(filter))
        patterns << match.captured();
    }
    panel->reject();
  });
  answerer.start();
  open();
  return patterns;
}

TEST(SoundPanelTypes, EveryTypeTheMusicAndAudioPanelsOfferIsReadWithItsSound) {
  TempDir dir{"tamrin-sound-panels"};
  auto app = launchedApp(dir);
  app->window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));

  // How ffmpeg writes each type: a second of tone, with a picture for the movie types.
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 ";
  const std::string movie = "-f lavfi -i testsrc2=size=160x120:rate=10 " + tone + "-c:v libx264 -pix_fmt yuv420p ";
  const std::map<std::string, std::string> writers = {
      {"*.m4a", tone + "-c:a aac"},           {"*.mp3", tone + "-c:a libmp3lame"},
      {"*.wav", tone + "-c:a pcm_s16le"},     {"*.aif", tone + "-c:a pcm_s16be -f aiff"},
      {"*.aiff", tone + "-c:a pcm_s16be"},    {"*.aac", tone + "-c:a aac -f adts"},
      {"*.flac", tone + "-c:a flac"},         {"*.ogg", tone + "-c:a libvorbis"},
      {"*.opus", tone + "-c:a libopus"},      {"*.caf", tone + "-c:a pcm_s16le"},
      {"*.mov", movie + "-c:a aac"},          {"*.mp4", movie + "-c:a aac"},
      {"*.m4v", movie + "-c:a aac -f mp4"},   {"*.mkv", movie + "-c:a aac"},
      {"*.webm", "-f lavfi -i testsrc2=size=160x120:rate=10 " + tone + "-c:v libvpx-vp9 -c:a libopus"},
  };
  ViziState& state = app->state();
  const std::pair<const char*, std::function<void()>> panels[] = {
      {"music", [&] { state.presentMusicPanel(); }},
      {"audio", [&] { state.presentAudioPanel(std::nullopt); }},
  };
  for (const auto& [name, open] : panels) {
    const QStringList patterns = offeredPatterns(open);
    ASSERT_FALSE(patterns.isEmpty()) << name;
    for (const QString& pattern : patterns) {
      SCOPED_TRACE(std::string(name) + " " + pattern.toStdString());
      const auto writer = writers.find(pattern.toStdString());
      ASSERT_NE(writer, writers.end()) << "no way to make this type";
      const auto file = dir / ("offered" + pattern.mid(1).toStdString());
      runCommand("ffmpeg -nostdin -v error -y " + writer->second + " '" + file.string() + "'");
      try {
        const auto tracks = platform::Asset::make(file)->loadTracks(platform::kCMMediaType_Audio);
        ASSERT_FALSE(tracks.empty());
        EXPECT_TRUE(tracks.front()->isDecodable());
        EXPECT_NEAR(tracks.front()->timeRange().duration.seconds(), 1, 0.1);
      } catch (const platform::MediaError& error) {
        ADD_FAILURE() << error.what();
      }
    }
  }
}

}  // namespace
}  // namespace tamrin::test
