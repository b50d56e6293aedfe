#include "Platform/ImageIO/HeifDecoder.h"

#include <libheif/heif.h>

#include <QByteArray>
#include <QColorSpace>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/Media/IsoBoxes.h"

namespace platform {
namespace {

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { (void)heif_init(nullptr); });
}

// A failure of libheif's: a coding it has no decoder for is a format we do not read; anything
// else is a file that does not decode.
void check(const heif_error& error) {
  if (error.code == heif_error_Ok) return;
  const std::string detail = error.message ? error.message : "HEIF";
  const bool unsupported = error.code == heif_error_Unsupported_filetype ||
                           (error.code == heif_error_Unsupported_feature &&
                            error.subcode == heif_suberror_Unsupported_codec);
  throw ImageIOError(unsupported ? ImageIOError::Code::unsupportedFormat : ImageIOError::Code::damaged,
                     "HEIF: " + detail);
}

// The space an nclx box names, where ours has a name for it; an unknown one is left untagged,
// which reads as sRGB.
QColorSpace nclxSpace(const heif_color_profile_nclx& nclx) {
  QColorSpace::TransferFunction transfer = QColorSpace::TransferFunction::SRgb;
  if (nclx.transfer_characteristics == heif_transfer_characteristic_linear)
    transfer = QColorSpace::TransferFunction::Linear;
  if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5)
    return QColorSpace(QColorSpace::Primaries::SRgb, transfer);
  if (nclx.color_primaries == heif_color_primaries_SMPTE_EG_432_1)
    return QColorSpace(QColorSpace::Primaries::DciP3D65, transfer);
  return {};
}

QColorSpace profileSpace(const heif_image_handle& handle) {
  switch (heif_image_handle_get_color_profile_type(&handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      QByteArray icc(static_cast<qsizetype>(heif_image_handle_get_raw_color_profile_size(&handle)), '\0');
      if (icc.isEmpty() || heif_image_handle_get_raw_color_profile(&handle, icc.data()).code != heif_error_Ok)
        return {};
      return QColorSpace::fromIccProfile(icc);
    }
    case heif_color_profile_type_nclx: {
      // The profile is handed over even where reading it failed.
      heif_color_profile_nclx* nclx = nullptr;
      const bool read = heif_image_handle_get_nclx_color_profile(&handle, &nclx).code == heif_error_Ok;
      const QColorSpace space = read && nclx ? nclxSpace(*nclx) : QColorSpace();
      heif_nclx_color_profile_free(nclx);
      return space;
    }
    default:
      return {};
  }
}

// Big-endian fields read in turn from a box's payload; a read past its end fails, and every read
// after it.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // A field of `size` bytes (0 to 8), 0 for none.
  std::uint64_t take(std::size_t size) {
    if (size > 8 || size > bytes_.size() - std::min(at_, bytes_.size())) {
      ok_ = false;
      at_ = bytes_.size();
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes_[at_ + i];
    at_ += size;
    return value;
  }
  bool ok() const { return ok_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The sizes the file's grid items state in their descriptors: what libheif composes a grid picture
// into, whatever size the file states for the picture. Grids whose descriptors cannot be found
// are left out (libheif refuses those itself).
std::vector<QSize> statedGridSizes(std::span<const std::uint8_t> bytes) {
  const auto meta = isoBoxes::child(bytes, "meta");
  if (!meta || meta->size() < 4) return {};
  const auto boxes = meta->subspan(4);  // past its version and flags
  std::set<std::uint64_t> grids;
  if (const auto iinf = isoBoxes::child(boxes, "iinf"); iinf && iinf->size() >= 4) {
    const std::size_t count = (*iinf)[0] == 0 ? 2 : 4;
    isoBoxes::forEachBox(iinf->subspan(std::min(iinf->size(), 4 + count)), [&](const isoBoxes::Box& infe) {
      Fields f(infe.payload);
      const auto version = f.take(1);
      f.take(3);
      if (version < 2) return true;
      const auto id = f.take(version == 2 ? 2 : 4);
      f.take(2);  // protection index
      if (f.take(4) == 0x67726964 && f.ok()) grids.insert(id);  // 'grid'
      return true;
    });
  }
  struct Place {
    std::uint64_t offset;
    bool inItemData;
  };
  std::map<std::uint64_t, Place> places;
  if (const auto iloc = isoBoxes::child(boxes, "iloc"); iloc && !grids.empty()) {
    Fields f(*iloc);
    const auto version = f.take(1);
    f.take(3);
    const auto sizes = f.take(1), more = f.take(1);
    const std::size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const std::size_t indexSize = version == 1 || version == 2 ? more & 15 : 0;
    const auto items = f.take(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < items && f.ok(); ++i) {
      const auto id = f.take(version < 2 ? 2 : 4);
      const auto method = version == 1 || version == 2 ? f.take(2) & 15 : 0;
      f.take(2);  // data reference
      const auto base = f.take(baseSize);
      const auto extents = f.take(2);
      for (std::uint64_t e = 0; e < extents && f.ok(); ++e) {
        f.take(indexSize);
        const auto offset = f.take(offsetSize);
        f.take(lengthSize);
        if (e == 0 && f.ok() && method < 2) places.emplace(id, Place{base + offset, method == 1});
      }
    }
  }
  const auto itemData = isoBoxes::child(boxes, "idat");
  std::vector<QSize> sizes;
  for (const auto id : grids) {
    const auto place = places.find(id);
    if (place == places.end()) continue;
    const std::span<const std::uint8_t> within = place->second.inItemData ? itemData.value_or(std::span<const std::uint8_t>{}) : bytes;
    if (place->second.offset >= within.size()) continue;
    Fields f(within.subspan(std::size_t(place->second.offset)));
    f.take(1);
    const auto flags = f.take(1);
    f.take(2);  // rows and columns
    const std::size_t field = flags & 1 ? 4 : 2;
    const auto width = f.take(field), height = f.take(field);
    if (f.ok()) sizes.emplace_back(int(std::min<std::uint64_t>(width, INT32_MAX)), int(std::min<std::uint64_t>(height, INT32_MAX)));
  }
  return sizes;
}

heif_filetype_result filetype(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return heif_filetype_no;
  return heif_check_filetype(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 20)));
}

}  // namespace

bool looksLikeHeif(std::span<const std::uint8_t> bytes) {
  const heif_filetype_result result = filetype(bytes);
  return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
}

namespace {

// A HEIF whose boxes are read and whose primary picture has a size, nothing decoded yet. The
// context reads the caller's bytes in place.
struct OpenedHeif {
  std::unique_ptr<heif_context, ContextFree> context;
  std::unique_ptr<heif_image_handle, HandleRelease> handle;
  QSize size;  // as shown (turned where the file turns it)
};

OpenedHeif openHeif(std::span<const std::uint8_t> bytes) {
  initialiseOnce();
  OpenedHeif opened;
  opened.context.reset(heif_context_alloc());
  if (!opened.context) throw ImageIOError(ImageIOError::Code::tooLarge, "HEIF context");
  check(heif_context_read_from_memory_without_copy(opened.context.get(), bytes.data(), bytes.size(), nullptr));
  heif_image_handle* primary = nullptr;
  check(heif_context_get_primary_image_handle(opened.context.get(), &primary));
  opened.handle.reset(primary);
  opened.size = QSize(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
  if (opened.size.width() <= 0 || opened.size.height() <= 0)
    throw ImageIOError(ImageIOError::Code::damaged, "HEIF without a size");
  return opened;
}

}  // namespace

QSize heifSize(std::span<const std::uint8_t> bytes) { return openHeif(bytes).size; }

QImage decodeHeif(std::span<const std::uint8_t> bytes, std::size_t maxPixels) {
  const OpenedHeif opened = openHeif(bytes);
  heif_context* context = opened.context.get();
  heif_image_handle* handle = opened.handle.get();
  // The size as shown, known before anything is decoded.
  ImageIOError::throwIfAbove(opened.size.width(), opened.size.height(), maxPixels);
  // A grid is composed at the size its descriptor states: one stating more pixels than the file
  // lets the picture have is refused before its canvas is made (a side limit alone would let a
  // long thin stated picture have a grid of gigabytes).
  for (const QSize& grid : statedGridSizes(bytes))
    if (std::int64_t{grid.width()} * grid.height() > std::int64_t{opened.size.width()} * opened.size.height() * 4 + (1 << 16))
      throw ImageIOError(ImageIOError::Code::damaged, "HEIF grid of " + std::to_string(grid.width()) + "x" +
                                                          std::to_string(grid.height()) + " in a picture of " +
                                                          std::to_string(opened.size.width()) + "x" +
                                                          std::to_string(opened.size.height()));
  // What is decoded is sized by the file's own grid and tiles, which need not agree with the size
  // it states: the sides libheif may take are bounded by that size (tiles of a small picture may
  // be larger than the picture itself, hence the floor), so a file that states a small picture
  // cannot have gigabytes decoded.
  constexpr int kLeastSideLimit = 4096;
  heif_context_set_maximum_image_size_limit(
      context, std::max(std::max(opened.size.width(), opened.size.height()) + 1, kLeastSideLimit));

  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) throw ImageIOError(ImageIOError::Code::tooLarge, "HEIF decoding options");
  // Deeper pictures (a phone's 10-bit HEIF) come down to 8 bits, as stills are drawn.
  options->convert_hdr_to_8bit = 1;
  heif_image* decoded = nullptr;
  check(heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()));
  std::unique_ptr<heif_image, ImageRelease> image(decoded);

  const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!plane || w <= 0 || h <= 0 || stride < w * 4) throw ImageIOError(ImageIOError::Code::damaged, "HEIF picture");
  ImageIOError::throwIfAbove(w, h, maxPixels);

  // The picture stays in libheif's memory, read-only, until its last copy goes: a phone's
  // 48-megapixel photo is 195 MB of RGBA, not held twice on its way to a smaller size. An opaque
  // picture's fourth byte is 255 throughout, so Qt scales it as it is rather than converting it
  // first.
  const QImage::Format format = !alpha        ? QImage::Format_RGBX8888
                                : premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                : QImage::Format_RGBA8888;
  const auto release = [](void* held) { heif_image_release(static_cast<heif_image*>(held)); };
  QImage out(plane, w, h, stride, format, release, image.get());
  if (out.isNull()) throw ImageIOError::tooLarge(w, h);
  (void)image.release();
  if (const QColorSpace space = profileSpace(*handle); space.isValid()) out.setColorSpace(space);
  return out;
}

}  // namespace platform
