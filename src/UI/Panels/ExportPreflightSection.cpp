/*
 * Builds the whole section in the constructor, from one summary. The heading goes in first, then a
 * row for each field with its text from `Presentation`, then a line for each warning. The labels
 * are children of this widget, so `heading_`, `rows_` and `warnings_` only point at them. No label
 * is updated afterwards: another summary needs another section.
 */
#include "UI/Panels/ExportPreflightSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "UI/Export/ExportPreflightPresentation.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {

using PanelStyle::Font;
namespace Presentation = ExportPreflightPresentation;

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// The parameter is moved from here, so the body must read `summary_`, not `summary`.
ExportPreflightSection::ExportPreflightSection(ExportPreflightSummary summary, QWidget* parent)
    : QWidget(parent), summary_(std::move(summary)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  heading_ = PanelStyle::plainLabel(PanelStyle::localized("EXPORT SUMMARY", "Export preflight heading"), this,
                                    Font::caption2, PanelStyle::white(0.5), true);
  column->addWidget(heading_);

  // The order here is the order on screen and the index into `rows_`. The first string is a key
  // that is translated below; the second is shown as it stands.
  const std::pair<const char*, std::string> fields[] = {
      {"Target", Presentation::target(summary_)},
      {"Container", Presentation::container(summary_.container)},
      {"Codec", Presentation::codec(summary_.codec)},
      {"Color", displayName(summary_.deliveryTarget)},
      {"Resolution", Presentation::resolution(summary_)},
      {"Frame rate", Presentation::frameRate(summary_)},
      {"Estimated size", Presentation::estimatedSize(summary_)},
  };
  for (const auto& [label, value] : fields) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* name = PanelStyle::plainLabel(PanelStyle::localized(label, "Export preflight field"), this, Font::caption2,
                                        PanelStyle::white(0.5));
    // The value may wrap, the name may not. Both are aligned to the top, so the name stays level
    // with the first line of a long value.
    auto* shown = PanelStyle::plainLabel(text(value), this, Font::caption2, PanelStyle::white(0.8), false, true);
    shown->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(name, 0, Qt::AlignTop);
    row->addSpacing(4);
    row->addStretch(1);
    row->addWidget(shown, 0, Qt::AlignTop);
    column->addLayout(row);
    rows_.emplace_back(name, shown);
  }
  for (const auto warning : summary_.warnings) {
    auto* line = PanelStyle::plainLabel(text(Presentation::warningPrefix + Presentation::warning(warning)), this,
                                        Font::caption2, PanelStyle::orange(0.85), false, true);
    column->addWidget(line);
    warnings_.push_back(line);
  }
}

}  // namespace tamrin
