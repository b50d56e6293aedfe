// Any bytes read as a stream of EBML primitives chosen by the bytes themselves: each read either
// succeeds inside the window or throws MatroskaError, and a refused read never moves the cursor
// past the window.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Engine/Remux/EBMLReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tamrin::EBMLReader reader(std::span<const std::uint8_t>(data, size));
  try {
    while (!reader.isAtEnd()) {
      const std::uint8_t op = reader.readByte();
      const std::int64_t width = (op >> 3) % 11 - 1;  // −1…9, including refused widths
      switch (op & 7) {
        case 0: (void)reader.readVINT(); break;
        case 1: (void)reader.readElementID(); break;
        case 2: (void)reader.readUInt(width); break;
        case 3: (void)reader.readInt(width); break;
        case 4: (void)reader.readFloat(width); break;
        case 5: (void)reader.readString(width); break;
        case 6: {
          tamrin::EBMLReader sub = reader.subReader(width);
          while (!sub.isAtEnd()) (void)sub.readElementSize();
          break;
        }
        default: reader.skip(width); break;
      }
      if (reader.cursor() < 0 || reader.cursor() > reader.end()) __builtin_trap();
    }
  } catch (const tamrin::MatroskaError&) {
    if (reader.cursor() < 0 || reader.cursor() > reader.end()) __builtin_trap();
  }
  return 0;
}
