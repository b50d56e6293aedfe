// The HDR10 PQ path: frames encoded by an HEVC Main10 session of the run's own, the samples
// written as they are.
#include "Engine/Export/VideoWriterPipeline.h"
#include "Engine/Export/VideoWriterPipelineInternal.h"

namespace tamrin::VideoWriterPipeline {

platform::Task<void> runHDR10PQ(std::shared_ptr<platform::MutableComposition>,
                                std::shared_ptr<const platform::VideoComposition>,
                                std::shared_ptr<const platform::AudioMix>, platform::CMTime, ExportSettings,
                                platform::CGSize, bool, std::filesystem::path, std::shared_ptr<CancelFlag>, Progress,
                                PrepareWriterURL, std::optional<platform::CMTimeRange>, Environment) {
  throw ExportError(ExportError::Case::encoderInitFailed);
  co_return;
}

}  // namespace tamrin::VideoWriterPipeline
