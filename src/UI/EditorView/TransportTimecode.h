#pragma once

#include <string>

#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// The transport readout "mm:ss.ff": minutes keep counting past an hour, the frame field counts the
// whole frames of the second shown (the exact fraction of the second × `fps`, rounded down) modulo
// the rate rounded to a whole number (at least 1). Invalid, indefinite and negative times read
// 00:00.00; infinite times and rates saturate rather than stop the program. Pure.
std::string transportTimecode(const platform::CMTime& time, double fps);

}  // namespace tamrin
