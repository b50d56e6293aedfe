#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "Engine/Document/LUTEntry.h"

namespace tamrin {

// Copies a camera input `.cube` into the program's store after proving it is a readable 3D LUT:
// one read of at most 64 MiB (without following a link at the file itself or blocking on a
// FIFO), and the same bytes parsed, hashed and stored at <store>/<sha256>/<file name> by staging
// and rename. Content already stored is not written again.
namespace InputLUTImport {

inline constexpr std::size_t maximumBytes = std::size_t(64) << 20;

enum class FailureKind { notCube, notRegularFile, tooLarge, invalidCube };

// The four refusals; they carry no text of their own.
class Failure : public std::runtime_error {
 public:
  explicit Failure(FailureKind kind);
  FailureKind kind() const { return kind_; }
  bool operator==(const Failure& other) const { return kind_ == other.kind_; }

 private:
  FailureKind kind_;
};

// `into`: the store folder; nothing selects `LUTAccessPolicy::inputLUTStoreFolder()`. Throws
// Failure for the refusals and platform::FileError for file-system failures.
LUTEntry importFile(const std::filesystem::path& file, const std::optional<std::filesystem::path>& into = std::nullopt);

}  // namespace InputLUTImport

}  // namespace tamrin
