/*
 * Holds the fixed list of camera makers offered by the import sheet and builds the text of their
 * picker rows. The list is created on first use and then shared by reference. Its order matters,
 * since the sheet maps a picker row to an entry by index and starts with the first one.
 */
#include "UI/Panels/CameraLUTSource.h"

namespace tamrin {

const std::vector<CameraLUTSource>& CameraLUTSource::all() {
  // Each row gives the id, profiles, page address and guidance, in the order of the struct's
  // fields. Ids must stay unique, because equality and hashing look at nothing else. Rewording a
  // guidance sentence also changes the key its translation is found under. The list must not be
  // empty, as the sheet calls front() on it.
  static const std::vector<CameraLUTSource> catalogue = {
      {"Sony", "S-Log2 / S-Log3", "https://pro.sony/ue_US/technology/professional-video-lut-look-up-table",
       "Match S-Gamut/S-Log2 or S-Gamut3.Cine/S-Log3 to your recording. Choose a Rec.709 output LUT."},
      {"Canon", "Canon Log / Log 2 / Log 3", "https://www.usa.canon.com/support/canon-log-luts",
       "Choose the 3D .cube for your Canon Log and gamut, with Rec.709 output. This download page limits use to "
       "personal, non-commercial purposes; clarify the licence for commercial work."},
      {"Panasonic", "V-Log / V-Log L", "https://na.panasonic.com/us/resource-center/v-log-v-709-3d-lut",
       "Download V-Log to V-709. Open the ZIP and choose the .cube file, not the camera .vlt file."},
      {"Fujifilm", "F-Log / F-Log2 / F-Log2 C", "https://www.fujifilm-x.com/global/support/download/lut/",
       "Choose your camera model, then the matching F-Log profile and gamut with Rec.709 output."},
      {"Nikon", "N-Log", "https://downloadcenter.nikonimglib.com/en/products/570/N-Log_3D_LUT.html",
       "Choose the Mac download, open the disk image, then import the Technical N-Log to Rec.709 .cube from the 3DLUT "
       "folder."},
      {"DJI", "D-Log / D-Log M", "https://www.dji.com/downloads/softwares/dji-lut",
       "Choose the exact camera model and its Rec.709 LUT. D-Log and D-Log M need different LUTs."},
      {"ARRI", "LogC3 / LogC4", "https://www.arri.com/en/learn-help/learn-help-camera-system/tools/lut-generator",
       "Match LogC3/AWG3 or LogC4/AWG4. Choose an SDR Rec.709 3D .cube, not an HDR output LUT."},
      {"RED", "IPP2 / Log3G10", "https://www.red.com/download/red-ipp2-output-presets",
       "Choose IPP2 Output Presets: REDWideGamutRGB/Log3G10 to Rec.709. The Creative LUT Kit is a separate look pack."},
      {"GoPro", "GP-Log2", "https://gopro.com/en/us/info/gp-log2-lut-generator",
       "Generate a Rec.709 .cube matching your GP-Log2 exposure settings. This generator is not for the original "
       "GP-Log."},
  };
  return catalogue;
}

// The escape is an em dash, which the sheet reads back as UTF-8.
std::string CameraLUTSource::pickerTitle() const { return id + " \u2014 " + profiles; }

}  // namespace tamrin
