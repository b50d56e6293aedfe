#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// A 3D colour lookup table read from `.cube` text: N³ entries (red index fastest), each red,
// green, blue and 1.0 as 32-bit floats, values as parsed. Only 3D tables of 2…128 points.
// The table's floats are shared between copies and never change.
struct VideoCubeLUT {
  std::int64_t size = 0;
  std::shared_ptr<const std::vector<float>> data;

  // Files above this are refused before they are read.
  static constexpr std::size_t maximumFileBytes = std::size_t(64) << 20;

  // Parse failures; they carry no text of their own.
  class ParseError : public std::runtime_error {
   public:
    enum class Kind { wrongEntryCount, oneDimensionalNotSupported, missingOrBadSize };
    explicit ParseError(Kind kind, std::int64_t expected = 0, std::int64_t got = 0);
    Kind kind() const { return kind_; }
    std::int64_t expected() const { return expected_; }
    std::int64_t got() const { return got_; }
    bool operator==(const ParseError& o) const {
      return kind_ == o.kind_ && expected_ == o.expected_ && got_ == o.got_;
    }

   private:
    Kind kind_;
    std::int64_t expected_, got_;
  };

  // Throws ParseError.
  static VideoCubeLUT parse(std::string_view text);
  // Whether file bytes are text the parser reads (valid UTF-8).
  static bool isValidText(const std::vector<std::uint8_t>& bytes);
  // Reads the file (no symbolic link in any component, never blocking on a FIFO, a regular file
  // of at most 64 MiB, valid UTF-8) and parses it, uncached. Throws platform::FileError or
  // ParseError.
  static VideoCubeLUT contentsOf(const std::filesystem::path& file);
  // Through the process-wide cache: a path confirmed less than a second ago is answered without
  // touching the disk; after that it is re-read only when its modification time changed. Files
  // outside `LUTAccessPolicy` are refused (FileError permissionDenied) before anything is opened.
  static VideoCubeLUT load(const std::filesystem::path& file);
  // The cache's clock in seconds since 2001-01-01 (the system clock unless replaced; nullptr
  // restores it), so that revalidation can be exercised without waiting.
  static void setCacheClock(std::function<double()> clock);

  // The table as a colour cube defined in `colorSpace`; nothing when the filter is unavailable.
  std::optional<platform::Image> apply(const platform::Image& image, const platform::ColorSpace& colorSpace) const;

  std::size_t byteCount() const { return data ? data->size() * sizeof(float) : 0; }
  bool operator==(const VideoCubeLUT& o) const {
    return size == o.size && (data == o.data || (data && o.data && *data == *o.data));
  }
};

// The colour cube filter over an image: the shared path of every table the program applies.
std::optional<platform::Image> applyColorCube(const platform::Image& image, std::int64_t dimension,
                                              const std::shared_ptr<const std::vector<float>>& data,
                                              const platform::ColorSpace& colorSpace);

}  // namespace tamrin
