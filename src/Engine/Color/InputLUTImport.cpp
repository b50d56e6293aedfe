/*
 * Checks run from cheap to costly: the name, then type and size by lstat, then the bytes
 * themselves, and the store is not touched until they have parsed. One buffer serves validation,
 * parsing, hashing and writing, so what is stored is exactly what was checked.
 */
#include "Engine/Color/InputLUTImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/VideoCubeLUT.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"

namespace tamrin::InputLUTImport {

namespace {

namespace fs = std::filesystem;
using platform::FileError;

// Case does not matter, so "A.CUBE" passes. A file named just ".cube" does not, as the standard
// library sees no extension in it. The unsigned char parameter matters because tolower is
// undefined for negative values.
bool isCubeName(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".cube";
}

std::vector<std::uint8_t> readCapped(const fs::path& file) {
  try {
    // Refusing links and capping the read here repeats the lstat checks on the opened file, which
    // may have changed since.
    const auto fd = platform::openRegularFileForReading(file, platform::SymlinkPolicy::refuse);
    return platform::readAll(fd.get(), maximumBytes, file);
  } catch (const FileError& error) {
    if (error.kind() == FileError::Kind::tooLarge) throw Failure(FailureKind::tooLarge);
    if (error.kind() == FileError::Kind::notRegularFile || error.kind() == FileError::Kind::symbolicLink) {
      throw Failure(FailureKind::notRegularFile);
    }
    throw;
  }
}

// A missing, oversized or unreadable copy counts as not stored, so the caller writes it anew.
bool sameBytesStored(const fs::path& destination, const std::vector<std::uint8_t>& content) {
  try {
    return platform::readFile(destination, maximumBytes, platform::SymlinkPolicy::refuse) == content;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Failure::Failure(FailureKind kind) : std::runtime_error("input LUT import refused"), kind_(kind) {}

LUTEntry importFile(const fs::path& file, const std::optional<fs::path>& into) {
  if (file.empty() || !file.has_filename() || !isCubeName(file)) throw Failure(FailureKind::notCube);

  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) {
    throw FileError(errno == ENOENT ? FileError::Kind::notFound : FileError::Kind::readFailed, file, errno);
  }
  // lstat describes a link itself, so a symbolic link ends here even when it points to a regular
  // file.
  if (!S_ISREG(info.st_mode)) throw Failure(FailureKind::notRegularFile);
  if (static_cast<std::uintmax_t>(info.st_size) > maximumBytes) throw Failure(FailureKind::tooLarge);

  const auto content = readCapped(file);
  if (!VideoCubeLUT::isValidText(content)) throw Failure(FailureKind::invalidCube);
  std::int64_t size = 0;
  try {
    size = VideoCubeLUT::parse(std::string_view(reinterpret_cast<const char*>(content.data()), content.size())).size;
  } catch (const VideoCubeLUT::ParseError&) {
    throw Failure(FailureKind::invalidCube);
  }

  const fs::path store = into ? *into : LUTAccessPolicy::inputLUTStoreFolder();
  // The folder depends on content alone: the same LUT under two names shares one folder and has
  // two files in it.
  const fs::path folder = store / platform::sha256Hex(std::span<const std::uint8_t>(content));
  platform::createDirectories(folder);
  const fs::path destination = folder / file.filename();
  if (!sameBytesStored(destination, content)) platform::writeFileAtomically(destination, content);
  return {file.filename().string(), destination, size, true};
}

}  // namespace tamrin::InputLUTImport
