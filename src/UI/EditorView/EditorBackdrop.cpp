/*
 * Paints the panel colour and, when the policy asks for a frozen frame, a blurred and darkened
 * still over it. `update` condenses the playback state, policy and poster into a token and starts
 * a refresh when that token changes. A refresh clears the still, keeps it or captures a new one;
 * the capture's outcome returns through the main actor to `setStill`. That discards the cached
 * field, which the next paint rebuilds from the still at the widget's size.
 */
#include "UI/EditorView/EditorBackdrop.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Concurrency/MainActor.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/RasterPainting.h"
#include "UI/EditorView/EditorAmbientStill.h"

namespace tamrin {
namespace {

// The blur runs on a copy this many times smaller: the field is soft anyway, and the work
// stays a fraction of a frame.
constexpr int kFieldReduction = 4;

// One box pass along rows (or columns) with clamped, opaque edges.
void boxPass(std::vector<float>& data, int width, int height, int radius, bool horizontal) {
  if (radius <= 0) return;
  const int length = horizontal ? width : height;
  const int lines = horizontal ? height : width;
  // The pass writes its results in place, while the running sum must still subtract samples
  // already overwritten; hence this copy of the line's source values.
  std::vector<float> line(static_cast<std::size_t>(length) * 3);
  const float norm = 1.0f / static_cast<float>(2 * radius + 1);
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> float* {
      const int x = horizontal ? i : l;
      const int y = horizontal ? l : i;
      return &data[(static_cast<std::size_t>(y) * width + x) * 3];
    };
    for (int i = 0; i < length; ++i) std::copy_n(at(i), 3, &line[static_cast<std::size_t>(i) * 3]);
    float sum[3] = {0, 0, 0};
    for (int k = -radius; k <= radius; ++k) {
      // Positions before the start repeat the first sample: for radius 2 the first window reads
      // samples 0, 0, 0, 1 and 2. Edges therefore do not darken.
      const int i = std::clamp(k, 0, length - 1);
      for (int c = 0; c < 3; ++c) sum[c] += line[static_cast<std::size_t>(i) * 3 + c];
    }
    for (int i = 0; i < length; ++i) {
      float* out = at(i);
      for (int c = 0; c < 3; ++c) out[c] = sum[c] * norm;
      // Slides the window one step, so the cost per pixel does not grow with the radius. With
      // radius 2 at i = 5 the sum covers 3 to 7; sample 8 is added and sample 3 leaves.
      const int add = std::min(i + radius + 1, length - 1);
      const int drop = std::max(i - radius, 0);
      for (int c = 0; c < 3; ++c)
        sum[c] += line[static_cast<std::size_t>(add) * 3 + c] - line[static_cast<std::size_t>(drop) * 3 + c];
    }
  }
}

QImage toImage(const std::shared_ptr<platform::PixelBuffer>& buffer) {
  if (!buffer || buffer->pixelFormatType() != platform::kCVPixelFormatType_32BGRA) return {};
  // This QImage constructor only wraps the buffer's memory, so `copy` is needed for an image that
  // outlives the buffer. RGB32 ignores the alpha byte.
  return QImage(buffer->baseAddress(), buffer->width(), buffer->height(),
                static_cast<qsizetype>(buffer->bytesPerRow()), QImage::Format_RGB32)
      .copy();
}

}  // namespace

EditorBackdrop::EditorBackdrop(PlaybackController& playback, QWidget* parent) : QWidget(parent), playback_(playback) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Qt does not erase the background under this attribute, so `paintEvent` must cover every
  // exposed pixel; its panel-colour fill does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, this, [this] { refresh(); });
}

EditorBackdrop::~EditorBackdrop() {
  if (capture_) capture_->cancel();
}

EditorBackdropPolicy EditorBackdrop::policy() const {
  return EditorBackdropPolicy::forSettings(ChromeEnvironment::shared().settings());
}

void EditorBackdrop::update(std::optional<std::filesystem::path> posterURL, platform::CMTime posterTime) {
  posterURL_ = std::move(posterURL);
  posterTime_ = posterTime;
  const auto item = playback_.player().currentItem();
  const auto poster = posterURL_ ? std::optional<std::string>(posterURL_->string()) : std::nullopt;
  auto token = EditorAmbientCapture::refreshToken(policy(), playback_.isPlaying.value(), item != nullptr, poster);
  if (token == token_) {
    // The rebuild has landed: the refresh the poster's change started read the item it replaced.
    if (owedFrom_ && item && item != owedFrom_->lock()) {
      // Cleared so that the new item is captured once, not on each later call with the same token.
      // An expired weak pointer locks to null, which counts as a replaced item as well.
      owedFrom_.reset();
      startRefresh();
    }
    return;
  }
  // A poster can change before the player has its rebuilt item. The present item is remembered,
  // weakly so as not to keep it alive, and a later call that finds another one refreshes again.
  // The first call has no earlier poster to compare with, so it owes nothing.
  if (item && !token_.empty() && poster != tokenPoster_)
    owedFrom_ = std::weak_ptr<platform::PlayerItem>(item);
  else
    owedFrom_.reset();
  token_ = std::move(token);
  tokenPoster_ = poster;
  startRefresh();
}

void EditorBackdrop::startRefresh() {
  // A newer refresh supersedes this one: the capture under way is cancelled, and one that ends
  // late all the same is dropped, so the still of the newest refresh is the one that remains.
  auto ticket = refreshes_.advance();
  if (capture_) capture_->cancel();
  capture_.reset();
  const bool hasItem = playback_.player().currentItem() != nullptr;
  switch (EditorAmbientCapture::refreshStep(policy(), playback_.isPlaying.value(), hasItem, posterURL_.has_value())) {
    case EditorAmbientCapture::RefreshStep::clear:
      setStill({});
      return;
    case EditorAmbientCapture::RefreshStep::keep:
      // Keeping the still finishes the refresh on the spot, so it is counted here; the other two
      // steps are counted in `setStill`.
      ++finished_;
      return;
    case EditorAmbientCapture::RefreshStep::capture:
      break;
  }
  // The lambda captures nothing on purpose: a coroutine's parameters live in its own frame, while
  // captures would live in the closure, which is gone once this function returns. The URL and time
  // are passed by value for the same reason.
  auto capture = [](PlaybackController& playback, std::optional<std::filesystem::path> url,
                    platform::CMTime time) -> platform::Task<std::shared_ptr<platform::PixelBuffer>> {
    auto paused = co_await EditorAmbientStill::pausedFrame(playback.player());
    // The poster file is opened only when the player gives no frame.
    if (paused) co_return paused;
    if (!url) co_return nullptr;
    co_return co_await EditorAmbientStill::posterFrame(*url, time);
  };
  capture_.emplace();
  platform::detach(capture(playback_, posterURL_, posterTime_).withCancellation(*capture_), platform::MainActor::shared(),
                   std::move(ticket),
                   [self = QPointer<EditorBackdrop>(this)](platform::Outcome<std::shared_ptr<platform::PixelBuffer>> outcome) {
                     if (!self) return;
                     // A failed or empty capture sets a null image, which replaces the earlier
                     // still and leaves the panel colour alone.
                     self->setStill(outcome.hasValue() ? toImage(outcome.value()) : QImage());
                   });
}

void EditorBackdrop::setStill(QImage still) {
  ++finished_;
  frozenStill_ = std::move(still);
  field_ = QImage();
  // Qualified because this class's own `update` hides the one that schedules a repaint.
  QWidget::update();
}

QImage EditorBackdrop::ambientField(const QImage& image, const QSize& size) {
  if (image.isNull() || size.width() <= 0 || size.height() <= 0) return {};
  const auto blurred = EditorBackdropGeometry::blurredSourceSize(
      platform::CGSize{static_cast<double>(size.width()), static_cast<double>(size.height())});
  // Rounded up and at least 1, so a tiny widget still has a pixel to blur: a width of 1001 gives
  // 251 columns.
  const int bw = std::max(1, static_cast<int>(std::ceil(blurred.width / kFieldReduction)));
  const int bh = std::max(1, static_cast<int>(std::ceil(blurred.height / kFieldReduction)));
  // Fill the blurred source size, aspect kept, overflow cut.
  const QImage filled = image.scaled(bw, bh, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation)
                            .convertToFormat(QImage::Format_RGB32);
  // The expanding scale covers at least bw × bh, so the offsets are not negative and centre the
  // cut. A 1920 × 1080 image filling 400 × 300 becomes 533 × 300, and ox is 66.
  const int ox = (filled.width() - bw) / 2;
  const int oy = (filled.height() - bh) / 2;
  std::vector<float> data(static_cast<std::size_t>(bw) * bh * 3);
  constexpr float saturation = 0.94f;
  for (int y = 0; y < bh; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(filled.constScanLine(y + oy));
    for (int x = 0; x < bw; ++x) {
      const QRgb p = row[x + ox];
      const float r = qRed(p), g = qGreen(p), b = qBlue(p);
      const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      float* out = &data[(static_cast<std::size_t>(y) * bw + x) * 3];
      // Moves each channel 6% of the way towards the pixel's luma: 200 at luma 100 becomes 194,
      // and greys stay as they are.
      out[0] = luma + (r - luma) * saturation;
      out[1] = luma + (g - luma) * saturation;
      out[2] = luma + (b - luma) * saturation;
    }
  }
  // Three box passes approach a Gaussian of the radius.
  const int radius = std::max(1, static_cast<int>(std::lround(EditorBackdropGeometry::fieldBlurRadius / kFieldReduction / 2)));
  // Rows and columns are blurred separately, which equals a square box at far less work.
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(data, bw, bh, radius, true);
    boxPass(data, bw, bh, radius, false);
  }
  QImage small(bw, bh, QImage::Format_RGB32);
  for (int y = 0; y < bh; ++y) {
    auto* row = reinterpret_cast<QRgb*>(small.scanLine(y));
    for (int x = 0; x < bw; ++x) {
      const float* in = &data[(static_cast<std::size_t>(y) * bw + x) * 3];
      // Adding 0.5 before the cast rounds to nearest rather than down.
      row[x] = qRgb(std::clamp(static_cast<int>(in[0] + 0.5f), 0, 255), std::clamp(static_cast<int>(in[1] + 0.5f), 0, 255),
                    std::clamp(static_cast<int>(in[2] + 0.5f), 0, 255));
    }
  }
  const QImage full = small.scaled(static_cast<int>(blurred.width), static_cast<int>(blurred.height),
                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const int mx = (full.width() - size.width()) / 2;
  const int my = (full.height() - size.height()) / 2;
  return full.copy(mx, my, size.width(), size.height());
}

void EditorBackdrop::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const bool still = policy().kind == EditorBackdropPolicy::frozenFrame && !frozenStill_.isNull();
  // The blur runs only after a new still or a resize; other paints reuse the field. An emptied
  // field never matches the size of a visible widget.
  if (still && field_.size() != size()) {
    field_ = ambientField(frozenStill_, size());
    // Darkened once here: a translucent fill on every paint costs as much for a strip as for all.
    QPainter darken(&field_);
    darken.fillRect(field_.rect(), QColor(0, 0, 0, 51));
  }
  // Also repainted beneath every change over the preview: a region is drawn rectangle by rectangle.
  paintExposed(painter, event->region(), [&](const QRect& part) {
    painter.fillRect(part, toQColor(Theme::panelBG));
    if (still) painter.drawImage(part.topLeft(), field_, part);
  });
}

}  // namespace tamrin
