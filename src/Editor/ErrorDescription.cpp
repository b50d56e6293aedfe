/*
 * Turns a captured exception into text for display by rethrowing it and letting the first matching
 * handler choose the message. The source check adds one error type of its own and hands the rest
 * to the general function.
 */
#include "Editor/ErrorDescription.h"

#include "Engine/Analysis/StabilizationAnalyzerError.h"
#include "Engine/Analysis/TempoEstimator.h"
#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/ExportServices/PublishError.h"
#include "Engine/History/ProjectHistoryError.h"
#include "Engine/History/ProjectSaveError.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Localization/L10n.h"
#include "Platform/Json/JSONError.h"
#include "Platform/System/FileError.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"

namespace tamrin {

std::string localizedDescription(const std::exception_ptr& error) {
  // Rethrowing a null pointer is undefined, so it is answered with empty text first.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const TempoEstimator::TempoError& e) {
    return e.errorDescription();
  } catch (const StabilizationAnalyzer::AnalyzerError& e) {
    return e.errorDescription();
  } catch (const DocumentCodingError& e) {
    return e.errorDescription();
  } catch (const VideoProject::CompatibilityError& e) {
    return e.errorDescription();
  } catch (const platform::JSONError& e) {
    // The error's own text serves as the lookup key for the translation.
    return L10n::tr(L10n::DynamicKey(e.errorDescription()), std::nullopt);
  } catch (const platform::FileError& e) {
    return e.errorDescription();
  } catch (const ProjectSaveError& e) {
    return e.errorDescription();
  } catch (const ProjectHistoryError& e) {
    return e.errorDescription();
  } catch (const PublishError& e) {
    return e.errorDescription();
  } catch (const velka::ScopedFileAccessError& e) {
    return e.localizedDescription();
  } catch (const velka::PathScopeGuard::Violation& e) {
    return e.localizedDescription();
  } catch (const std::exception& e) {
    // Handlers are tried in order, so this general one must stay below the specific types or it
    // would catch those derived from std::exception.
    return e.what();
  } catch (...) {
    // A thrown value of another kind, such as an int, carries no text to show.
    return {};
  }
}

std::string sourceCheckFailureDescription(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const MediaSourceProbeError& e) {
    return e.errorDescription();
  } catch (...) {
    // The same pointer is passed on and rethrown there.
    return localizedDescription(error);
  }
}

}  // namespace tamrin
