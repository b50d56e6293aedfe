/*
 * Encodes a QImage as HEIC bytes in memory through libheif's C interface. The pixels become 8-bit
 * interleaved RGB or RGBA, are copied into a libheif picture, get the colour description and
 * orientation asked for, and are encoded into a context that is then written out to a byte vector.
 * Failures to find an encoder, encode or write are reported as gtest expectations, which do not
 * stop the function.
 */
#include "Support/HeifFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tamrin::test {

std::vector<std::uint8_t> heicOf(const QImage& image, const HeifOptions& wanted) {
  using Bytes = std::vector<std::uint8_t>;
  const QImage rgba = image.convertToFormat(wanted.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, wanted.quick ? 50 : 100);
  if (wanted.quick) {
    EXPECT_EQ(heif_encoder_set_parameter_string(encoder, "preset", "ultrafast").code, heif_error_Ok);
  }
  heif_image* picture = nullptr;
  heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                    wanted.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &picture);
  heif_image_add_plane(picture, heif_channel_interleaved, rgba.width(), rgba.height(), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  // Rows are copied one by one because each side pads its rows in its own way: QImage aligns them
  // to four bytes, libheif reports its own stride.
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgba.constScanLine(y),
                static_cast<std::size_t>(rgba.bytesPerLine()));
  heif_encoding_options* options = heif_encoding_options_alloc();
  // The pixels are encoded as given; only the file says how to turn them.
  options->image_orientation = wanted.orientation;
  if (wanted.primaries) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(*wanted.primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, heif_transfer_characteristic_IEC_61966_2_1);
    heif_image_set_nclx_color_profile(picture, nclx);
    heif_nclx_color_profile_free(nclx);
    options->macOS_compatibility_workaround_no_nclx_profile = 0;  // write the colr box
  }
  // Colour profiles belong to the picture, so they must be set before it is encoded.
  if (!wanted.icc.isEmpty())
    heif_image_set_raw_color_profile(picture, "prof", wanted.icc.constData(), static_cast<size_t>(wanted.icc.size()));
  EXPECT_EQ(heif_context_encode_image(context, picture, encoder, options, nullptr).code, heif_error_Ok);
  Bytes bytes;
  heif_writer writer{};
  writer.writer_api_version = 1;
  // libheif takes a plain C function pointer, so the lambda can capture nothing; the vector
  // reaches it as the last argument of heif_context_write. Appending keeps the result right if the
  // data comes in several pieces.
  writer.write = [](heif_context*, const void* data, size_t size, void* out) {
    auto& into = *static_cast<Bytes*>(out);
    into.insert(into.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  };
  EXPECT_EQ(heif_context_write(context, &writer, &bytes).code, heif_error_Ok);
  heif_encoding_options_free(options);
  heif_image_release(picture);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

}  // namespace tamrin::test
