// tamrin-remux-driver IN OUT: the Matroska-to-MP4 stream copy on one file, so that files made
// outside the unit tests can be judged. Exit 0 on success; otherwise the error's text and exit 1.
#include <cstdio>
#include <exception>

#include "Engine/Remux/MatroskaMP4Remux.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.mkv OUT.mp4\n", argv[0]);
    return 2;
  }
  try {
    tamrin::MatroskaMP4Remux::remuxFile(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
