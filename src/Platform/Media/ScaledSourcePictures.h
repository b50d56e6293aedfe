#pragma once

// Inside the media layer only: decoded 8-bit 4:2:0 and 4:4:4 pictures scaled down, in their own
// Y′CbCr, to the size a compositor draws them at, in tri-planar 4:4:4 (as the scaler writes it)
// with every pixel's chroma interpolated from the picture's (kept in 4:2:0 at that size, one
// chroma sample would colour 2 × 2 drawn pixels, smearing every colour edge of a picture brought
// down), and other pictures converted at that
// size into the format it declares for them; for a compositor that takes its sources in one
// format of its own (the HDR one's 16-bit RGBA), any picture converted into that format at that
// size. A reader scales forward frames and the frames it keeps ahead for reading backwards
// through the same converters, so one picture at one size has the same pixels whichever road it
// came by. A picture the compositor draws only part of has that part cut out before it is
// scaled, so the scaler works on no more than is drawn; a planar Y'CbCr one it places to a
// fraction of a pixel (one that zooms or moves) is brought from that place straight to the
// canvas pixels it covers (`sampledScaling`), so that it is resampled once. Thread-safe.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/ConverterPool.h"
#include "Platform/Media/FFmpegDecoder.h"
#include "Platform/Media/VideoComposition.h"

namespace platform {

class ScaledSourcePictures {
 public:
  // `into`: the format every picture is converted into; none for 8-bit 4:2:0 and 4:4:4 pictures
  // brought down in their own Y'CbCr, the others then converted into `otherwise` (none: left whole).
  explicit ScaledSourcePictures(std::optional<FourCharCode> into = std::nullopt,
                                std::optional<FourCharCode> otherwise = std::nullopt)
      : into_(into), otherwise_(otherwise) {}

  struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
  };
  // A part of a picture (whole pixels from its top left) brought to a size.
  struct Scaling {
    int x = 0, y = 0, width = 0, height = 0;
    Size size;
    // Where the picture is brought to `size` from a rectangle given to a fraction of a pixel
    // (`DrawnSource::sampled`) rather than from the part: in the picture's pixels, from its top left.
    std::optional<CGRect> sampled;
    bool operator==(const Scaling&) const = default;
    CGRect region() const { return CGRectMake(x, y, width, height); }
  };
  // Where a picture made here came from: the picture's size as decoded, and the part of it made.
  struct Origin {
    CGSize picture;
    CGRect region;
  };
  // What a picture of width × height is made into for the part a compositor draws: that part,
  // within the picture, brought to the drawn size (sides rounded up, never above the part's);
  // nullopt where that would make the picture no smaller.
  static std::optional<Scaling> scaling(const DrawnSource& drawn, int width, int height);
  // Rough bytes of one picture made here at `size`, for budgets: in the format converted into,
  // where there is one (for the frame, where it is given).
  std::size_t bytesOfOneAt(const Size& size, const AVFrame* frame = nullptr, const ColorTags& container = {}) const;
  // Whether the frame is scaled here (any, where there is a format to convert into).
  bool scales(const AVFrame* frame, const ColorTags& container) const;

  // A 'y444' or 'f444' copy of an 8-bit 4:2:0 or 4:4:4 frame's part (by its range) at its size,
  // carrying its colour and timing; another frame's in `otherwise`; nullptr for a frame that cannot
  // be scaled, or cut there without splitting its chroma. With a format to convert every frame into,
  // the part in that format.
  std::shared_ptr<PixelBuffer> scaled(const AVFrame* frame, const ColorTags& container, const Scaling& scaling);
  // What of the picture a copy made by `scaled` holds, in its pixels: the sampled rectangle where
  // the frame takes that road (planar Y'CbCr, its planes as a decoder aligns them), else the part.
  CGRect madeFrom(const AVFrame* frame, const ColorTags& container, const Scaling& scaling) const;
  // The same, as a frame of its own (the buffer kept alive with it).
  std::shared_ptr<AVFrame> scaledFrame(const AVFrame* frame, const ColorTags& container, const Scaling& scaling);

 private:
  using Key = std::tuple<FourCharCode, int, int>;
  // The format the frame is made in here, if any.
  std::optional<FourCharCode> formatOf(const AVFrame* frame, const ColorTags& container) const;
  // What `kept` holds for the key, made with `make` where it holds nothing (a size let go past
  // the sizes kept).
  template <typename Kept, typename Make>
  typename Kept::mapped_type keptFor(Kept& kept, const Key& key, Make&& make);
  // Whether the frame is brought from the sampled rectangle.
  bool samples(const AVFrame* frame, const ColorTags& container, const Scaling& scaling) const;

  std::optional<FourCharCode> into_, otherwise_;
  std::mutex mutex_;
  // Shared with the conversions under way, so a size let go of stays until they are done.
  std::map<Key, std::shared_ptr<ConverterPool>> pools_;
  // Buffers of the sampled road by format and size, as many sizes kept as converters.
  std::map<Key, std::shared_ptr<PixelBufferPool>> sampledPools_;
};

}  // namespace platform
