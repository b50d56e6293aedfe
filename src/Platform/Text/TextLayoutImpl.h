#pragma once

// Inside the text layer only: what a layout holds, for the canvas that draws it.

#include <QString>
#include <QTextLayout>

#include <memory>

#include "Platform/Text/TextLayout.h"

namespace platform {

struct TextLayout::Impl {
  TextStyle style;
  ResolvedFont font;
  QString text;  // as laid out: line breaks mapped, cut where asked
  std::unique_ptr<QTextLayout> layout;
  double width = 0;
  double naturalWidth = 0;
  double height = 0;
};

}  // namespace platform
