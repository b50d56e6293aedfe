#include "UI/Settings/MCPSettingsView.h"

#include <QCheckBox>
#include <QMetaObject>
#include <QVBoxLayout>

#include "Localization/L10n.h"
#include "MCP/TamrinMCPConsent.h"
#include "MCP/TamrinMCPService.h"

namespace tamrin {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QCheckBox* permission(QWidget* parent, const char* name) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // Labels list tool phrases; they wrap instead of widening the pane.
  box->setStyleSheet(QStringLiteral("QCheckBox { margin-left: 16px; }"));
  return box;
}

}  // namespace

MCPSettingsView::MCPSettingsView(std::shared_ptr<TamrinMCPService> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
  setObjectName(QStringLiteral("mcpSettingsView"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(10);

  mainSwitch_ = new QCheckBox(text(L10n::tr("Allow an AI agent to control Velka Video", {}, "MCP settings toggle")), this);
  mainSwitch_->setObjectName(QStringLiteral("mcpMainSwitch"));
  writeSwitch_ = permission(this, "mcpWriteSwitch");
  destructiveSwitch_ = permission(this, "mcpDestructiveSwitch");
  column_->addWidget(mainSwitch_);
  column_->addWidget(writeSwitch_);
  column_->addWidget(destructiveSwitch_);
  column_->addStretch(1);

  // A click asks the service; what the switch then shows is what the service has, so it reads
  // on only once the server really runs.
  connect(mainSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    service_->setEnabled(on);
    refresh();
  });
  connect(writeSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    service_->consent().setAllowWrites(on);
    refresh();
  });
  connect(destructiveSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    service_->consent().setAllowDestructive(on);
    refresh();
  });

  // The service announces a change before it writes it: redraw once the write is done.
  std::weak_ptr<bool> alive = alive_;
  changes_ = service_->objectWillChange.subscribe([this, alive] {
    if (alive.expired() || refreshPosted_) return;
    refreshPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
          if (alive.expired()) return;
          refreshPosted_ = false;
          refresh();
        },
        Qt::QueuedConnection);
  });
  refresh();
}

MCPSettingsView::~MCPSettingsView() { alive_.reset(); }

void MCPSettingsView::refresh() {
  auto& consent = service_->consent();
  const bool on = consent.enabled();
  mainSwitch_->setChecked(on);
  mainSwitch_->setEnabled(service_->auditWritesHealthy());
  writeSwitch_->setText(text(TamrinMCPConsent::writeLabel()));
  destructiveSwitch_->setText(text(TamrinMCPConsent::destructiveLabel()));
  writeSwitch_->setChecked(consent.allowWrites());
  destructiveSwitch_->setChecked(consent.allowDestructive());
  writeSwitch_->setVisible(on);
  destructiveSwitch_->setVisible(on);
}

}  // namespace tamrin
