#pragma once

namespace tamrin {

// Where an export job stands, as the job status shows it (none until a job has run).
enum class ExportJobPhase { checkingPreflight, ready, writingMovie, writingFrame, completed, failed, cancelled };

}  // namespace tamrin
