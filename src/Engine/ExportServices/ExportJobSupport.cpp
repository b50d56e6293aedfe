/*
 * Helpers for ending an export job: they turn a captured exception into log text, clean up staged
 * output without replacing the failure that caused it, and join two cancellation sources in one
 * test.
 */
#include "Engine/ExportServices/ExportJobSupport.h"

namespace tamrin::export_job {

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

void discardAfterFailure(ExportPublish& publish, const std::exception_ptr& primary, std::string_view label,
                         const platform::Log& log) {
  // A writer that failed may have left its file: adopted first, it is provably ours to remove.
  try {
    (void)publish.adoptWriterOutput();
  } catch (...) {
  }
  try {
    // Discard runs whether or not the adoption above succeeded, since the staging folder exists
    // either way.
    publish.discard();
  } catch (...) {
    log.error("{} cleanup retained an artifact; primary={}; cleanup={}", label, describe(primary),
              describe(std::current_exception()));
  }
}

std::function<bool()> cancellationTest(std::shared_ptr<const CancelFlag> flag, platform::CancellationToken token) {
  // The closure owns the flag and the token, so it can outlive the call that made it.
  return [flag = std::move(flag), token = std::move(token)] {
    return (flag && flag->isCancelled()) || token.isCancelled();
  };
}

}  // namespace tamrin::export_job
