#include "VelkaFileAccess/ScopedReadFile.h"

#include <unistd.h>

#include "VelkaFileAccess/DescriptorRead.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"
#include "VelkaFileAccess/ScopedRootAnchor.h"

namespace velka {

ScopedReadFile::ScopedReadFile(std::shared_ptr<ScopedRootAnchor> rootAnchor, int descriptor,
                               ScopedFileIdentity identity, std::string path)
    : identity_(identity),
      rootAnchor_(std::move(rootAnchor)),
      path_(std::move(path)),
      descriptor_(descriptor) {}

ScopedReadFile::~ScopedReadFile() { close(); }

std::vector<std::uint8_t> ScopedReadFile::readAll(std::uint64_t sizeLimit) {
  std::lock_guard guard(lock_);
  if (!descriptor_) throw ScopedFileAccessError::capabilityReleased();
  return readWholeDescriptor(*descriptor_, sizeLimit, path_);
}

void ScopedReadFile::close() {
  std::optional<int> fd;
  {
    std::lock_guard guard(lock_);
    fd.swap(descriptor_);
  }
  if (fd) ::close(*fd);
}

}  // namespace velka
