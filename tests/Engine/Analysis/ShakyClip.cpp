/*
 * Builds the shaking test videos with ffmpeg: a textured still first, then two clips that crop a
 * moving window out of it, so the still has to exist before the other runs. shaky() does this on
 * its first call and hands out the same object afterwards.
 */
#include "Engine/Analysis/ShakyClip.h"

#include "Support/MediaFixtures.h"

namespace tamrin::test {

ShakyClip::ShakyClip() {
  const std::string texture = (dir / "texture.png").string();
  runCommand("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=1600x1000,geq=lum='128+60*sin(X/13)*cos(Y/17)+"
             "50*(random(1)-0.5)':cb=128:cr=128,gblur=sigma=1.5\" -frames:v 1 '" + texture + "'");
  // The still has 320 columns and 280 rows to spare around the window. With base 160 and amplitude
  // 12, x stays within 148 to 172.
  const auto crop = [](const Jitter& j) {
    return "crop=1280:720:x='" + j.expression("x", 160) + "':y='" + j.expression("y", 140) + "':exact=1";
  };
  runCommand("ffmpeg -v error -y -loop 1 -framerate 30 -t 2 -i '" + texture + "' -loop 1 -framerate 30 -t 2 -i '" +
             texture + "' -filter_complex \"[0]" + crop(shotA) + "[a];[1]hflip,negate," + crop(shotB) +
             "[b];[a][b]concat=n=2:v=1[v]\" -map \"[v]\" -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p '" +
             clip.string() + "'");
  runCommand("ffmpeg -v error -y -loop 1 -framerate 60 -t 0.5 -i '" + texture + "' -vf \"scale=640:400," +
             "crop=320:240:x='100+floor(6*sin(2*PI*4*t)+0.5)':y=80:exact=1\" -c:v libx264 -preset veryfast "
             "-pix_fmt yuv420p '" + fast.string() + "'");
}

const ShakyClip& shaky() {
  static const ShakyClip clip;
  return clip;
}

}  // namespace tamrin::test
