#pragma once

// One export output from staging to its destination. The writer fills a file inside a private
// 0700 ".tamrin-export-" folder beside the destination, made through the destination folder's
// descriptor; the checked file is then renamed onto the destination in one step. The destination
// itself is never opened for writing, and a link, folder or FIFO there is never written through.
// Every failure leaves here as PublishError (or the validation callback's own error).
//
// Copies share one staged output: whichever commits or discards ends it for all. No lock of its
// own: the staged output serialises its calls and refuses overlapping ones.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Engine/ExportServices/PublishPolicy.h"
#include "VelkaFileAccess/ScopedFileIdentity.h"
#include "VelkaFileAccess/ScopedOutput.h"

namespace velka {
class ScopedParent;
}

namespace tamrin {

class ExportPublish {
 public:
  using Validate = std::function<void(const velka::ScopedFileIdentity&)>;

  static constexpr const char* kStagingPrefix = ".tamrin-export-";

  // Opens the destination's folder unless `scopedParent` is given (an agent's retained folder).
  // With failIfExists an existing destination fails here already.
  static ExportPublish begin(const std::filesystem::path& destination, PublishPolicy policy,
                             velka::ScopedParent* scopedParent = nullptr, Validate validateDestinationBeforeReplacement = {});

  const std::filesystem::path& destination() const { return destination_; }
  // The writer file; absent when `begin` returns.
  const std::filesystem::path& tmp() const { return tmp_; }

  // Runs `body` with the writer file's path while that path is still absent.
  template <typename Body>
  auto withAbsentFileURLForWriter(Body&& body) -> std::invoke_result_t<Body, const std::filesystem::path&> {
    try {
      return output_->withAbsentFileURLForWriter(
          [&](const std::string& path) { return body(std::filesystem::path(path)); });
    } catch (...) {
      rethrowMapped(destination_);
    }
  }

  // After the writer closed the file: the identity of what it wrote.
  velka::ScopedFileIdentity adoptWriterOutput();
  // Publishes the adopted file; under replaceExisting an existing destination first goes through
  // the validation callback, whose own error reaches the caller unchanged.
  void commit();
  // Removes the staging folder and what it holds; silent once the output has already ended.
  void discard();
  void cancel() { discard(); }

  // The library's failures as PublishError; anything else is rethrown as it is. Call inside a
  // catch block.
  [[noreturn]] static void rethrowMapped(const std::filesystem::path& destination);

 private:
  ExportPublish(std::filesystem::path destination, std::filesystem::path tmp, std::shared_ptr<velka::ScopedOutput> output,
                Validate validate)
      : destination_(std::move(destination)),
        tmp_(std::move(tmp)),
        output_(std::move(output)),
        validateDestinationBeforeReplacement_(std::move(validate)) {}

  std::filesystem::path destination_;
  std::filesystem::path tmp_;
  std::shared_ptr<velka::ScopedOutput> output_;
  Validate validateDestinationBeforeReplacement_;
};

}  // namespace tamrin
