#pragma once

// Pieces the movie and frame export services share: the job's cancellation test, the text of a
// failure for the log, and the clean-up that never hides the failure that stopped a job.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Engine/Export/CancelFlag.h"
#include "Engine/ExportServices/ExportPublish.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/System/Log.h"

namespace tamrin::export_job {

// The failure's own text (what()), or a fixed one for a foreign throw.
std::string describe(const std::exception_ptr& failure);

// Discards the staged output after `primary` stopped the job; a failing discard is logged as
// "<label> cleanup retained an artifact; primary=…; cleanup=…" and otherwise swallowed.
void discardAfterFailure(ExportPublish& publish, const std::exception_ptr& primary, std::string_view label,
                         const platform::Log& log);

// True once the job's flag is set (when there is one) or the task is cancelled.
std::function<bool()> cancellationTest(std::shared_ptr<const CancelFlag> flag, platform::CancellationToken token);

}  // namespace tamrin::export_job
