#pragma once

#include <string>
#include <vector>

namespace tamrin {

// One camera maker whose official log-to-Rec.709 LUTs can become a clip's input LUT: its log
// formats, the maker's own page for them and which file to pick there (a text key, localised
// where it is shown). The same maker is the same entry, whatever the other fields say.
struct CameraLUTSource {
  std::string id;
  std::string profiles;
  std::string url;
  std::string guidance;

  bool operator==(const CameraLUTSource& other) const { return id == other.id; }

  // The nine makers, Sony first. Every address is a constant https page of the maker.
  static const std::vector<CameraLUTSource>& all();
  // "Sony — S-Log2 / S-Log3".
  std::string pickerTitle() const;
};

}  // namespace tamrin

template <>
struct std::hash<tamrin::CameraLUTSource> {
  std::size_t operator()(const tamrin::CameraLUTSource& source) const noexcept {
    return std::hash<std::string>()(source.id);
  }
};
