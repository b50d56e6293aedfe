#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Image/Image.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Media/PixelBuffer.h"
#include "Support/BGRAPixels.h"
#include "Support/TempDir.h"

namespace tamrin::test {

// Points the per-user folders (our private temporary folder among them) at a fresh folder for
// the life of a test, and puts the old values back afterwards.
class PrivateFolders {
 public:
  PrivateFolders() {
    ::chmod(root_.path().c_str(), 0700);
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(name, root_.path().c_str(), 1);
    }
  }
  ~PrivateFolders() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  TempDir root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An image rendered back into 8-bit BT.709 pixels over `extent` (its own, unless given).
inline BGRAPixels rendered(const platform::Image& image, std::optional<platform::CGRect> over = std::nullopt) {
  const platform::CGRect extent = over.value_or(image.extent());
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, static_cast<int>(extent.width()),
                                              static_cast<int>(extent.height()));
  platform::RenderContext().render(image, *buffer, extent, platform::ColorSpace::rec709());
  return BGRAPixels(buffer);
}

}  // namespace tamrin::test
