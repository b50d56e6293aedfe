#pragma once

#include "VelkaFileAccess/ScopedFileIdentity.h"

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velka {

// Device and inode of one file, so later steps touch only the file an earlier step examined.
// Linux device numbers need all 64 bits.
using UnixSocketEndpointIdentity = ScopedFileIdentity;

// A failed system call ("<operation> failed: errno N (<message>)"), an overlong socket path, or
// no client.
class UnixSocketError : public std::runtime_error {
 public:
  enum class Case { errnoFailure, pathTooLong, notConnected };

  static UnixSocketError errnoFailure(const std::string& operation, int number);
  static UnixSocketError pathTooLong(const std::string& path, int max);
  static UnixSocketError notConnected();

  Case errorCase() const { return case_; }
  const std::string& operation() const { return operation_; }
  int number() const { return number_; }
  std::string errorDescription() const { return what(); }

 private:
  UnixSocketError(Case c, std::string text, std::string operation = {}, int number = 0)
      : std::runtime_error(std::move(text)), case_(c), operation_(std::move(operation)), number_(number) {}
  Case case_;
  std::string operation_;
  int number_;
};

// Setup and state refusals of the endpoint files and the socket transport.
class UnixSocketSetupError : public std::runtime_error {
 public:
  enum class Case {
    invalidPath,
    unexpectedEndpointType,
    unexpectedEndpointOwner,
    unexpectedPermissions,
    unexpectedLinkCount,
    endpointChanged,
    endpointBusy,
    alreadyConnected,
    acceptAlreadyPending,
    connectionStillActive,
    receiveAlreadyStarted,
  };

  UnixSocketSetupError(Case c, const std::string& path = {}, unsigned expectedMode = 0);

  Case errorCase() const { return case_; }
  const std::string& path() const { return path_; }
  std::string errorDescription() const { return what(); }

 private:
  Case case_;
  std::string path_;
};

}  // namespace velka
