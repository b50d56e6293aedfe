#pragma once

#include <optional>
#include <string>

#include "Editor/ExportController.h"
#include "Editor/ImportQueue.h"
#include "Engine/Export/ExportJobPhase.h"
#include "Engine/Export/PreviewProxyJobStatus.h"

namespace tamrin {

// What the toolbar's job control shows, derived afresh from the three job sources each time:
// whether it shows at all, its spinner, its warning tone, its one-line summary and each block's
// phase text. Pure; the texts are looked up in the current language.
namespace EditorJobStatusRules {

struct Jobs {
  std::optional<ImportJobStatus> importJob;
  std::optional<PreviewProxyJobStatus> proxyJob;
  std::optional<ExportJobPhase> exportPhase;
  bool isExporting = false;
  std::optional<ExportController::ExportKind> exportKind;
  double exportProgress = 0;
};

bool hasJobs(const Jobs& jobs);
bool hasActiveJob(const Jobs& jobs);
bool hasFailure(const Jobs& jobs);
std::string toolbarSummary(const Jobs& jobs);
// "Jobs: <summary>".
std::string accessibilityLabel(const Jobs& jobs);

std::string importPhase(const ImportJobStatus& job);
std::string proxyPhase(const PreviewProxyJobStatus& job);
std::string exportPhaseText(ExportJobPhase phase);
// "3 of 5 files".
std::string importProgressText(const ImportJobStatus& job);

}  // namespace EditorJobStatusRules

}  // namespace tamrin
