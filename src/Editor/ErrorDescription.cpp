#include "Editor/ErrorDescription.h"

#include "Engine/Analysis/TempoEstimator.h"
#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Platform/Json/JSONError.h"
#include "Platform/System/FileError.h"

namespace tamrin {

std::string localizedDescription(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const TempoEstimator::TempoError& e) {
    return e.errorDescription();
  } catch (const DocumentCodingError& e) {
    return e.errorDescription();
  } catch (const platform::JSONError& e) {
    return e.errorDescription();
  } catch (const platform::FileError& e) {
    return e.errorDescription();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

std::string sourceCheckFailureDescription(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const MediaSourceProbeError& e) {
    return e.errorDescription();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace tamrin
