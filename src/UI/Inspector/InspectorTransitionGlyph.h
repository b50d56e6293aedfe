#pragma once

#include <string_view>

#include "Engine/Document/TransitionKind.h"

namespace tamrin {

// The symbol the transition grid draws for a kind. Qt-free.
std::string_view inspectorGlyph(TransitionKind kind);

}  // namespace tamrin
