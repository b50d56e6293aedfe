#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

// The whole content of a regular file, read into memory of our own (never a mapping of the file,
// which another process could truncate under us). Opening never blocks: a FIFO or device where a
// file was expected is refused. Large files go into huge pages, so that reading a gigabyte costs
// a few hundred page faults instead of a quarter of a million. Every failure is a FileError.
class FileBytes {
 public:
  static FileBytes read(const std::filesystem::path& path, std::size_t maxBytes);

  FileBytes() = default;
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

}  // namespace platform
