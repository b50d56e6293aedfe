/*
 * Builds the texts of the socket errors: one group comes from failed system calls and connection
 * state, the other from the endpoint and transport checks, whose wording is chosen by case.
 */
#include "VelkaMCP/Transport/UnixSocketErrors.h"

#include <fmt/format.h>

#include <cstring>

namespace velka {

// The caller passes the number because errno may have changed by now. For "dup" and 24 the text
// begins "dup failed: errno 24". Operation and number are also stored apart from the text.
UnixSocketError UnixSocketError::errnoFailure(const std::string& operation, int number) {
  return {Case::errnoFailure, fmt::format("{} failed: errno {} ({})", operation, number, std::strerror(number)),
          operation, number};
}

// A path of 120 bytes with a limit of 103 reads "socket path too long (120 > 103)", followed by
// the path.
UnixSocketError UnixSocketError::pathTooLong(const std::string& path, int max) {
  return {Case::pathTooLong, fmt::format("socket path too long ({} > {}): {}", path.size(), max, path)};
}

UnixSocketError UnixSocketError::notConnected() { return {Case::notConnected, "no client connected"}; }

namespace {

// mode matters only for unexpectedPermissions, where it is printed in octal, so 0700 appears as
// 700. The last four cases concern the transport's state and leave out the path.
std::string setupText(UnixSocketSetupError::Case c, const std::string& path, unsigned mode) {
  using C = UnixSocketSetupError::Case;
  switch (c) {
    case C::invalidPath: return "endpoint must have a canonical absolute path and private parent: " + path;
    case C::unexpectedEndpointType: return "refusing unexpected endpoint type: " + path;
    case C::unexpectedEndpointOwner: return "refusing endpoint owned by another user: " + path;
    case C::unexpectedPermissions: return fmt::format("endpoint permissions are not {:o}: {}", mode, path);
    case C::unexpectedLinkCount: return "refusing multiply-linked endpoint: " + path;
    case C::endpointChanged: return "endpoint changed while being secured: " + path;
    case C::endpointBusy: return "endpoint is already live: " + path;
    case C::alreadyConnected: return "socket transport is already connected";
    case C::acceptAlreadyPending: return "another socket accept is already pending";
    case C::connectionStillActive: return "the previous socket connection is still active";
    case C::receiveAlreadyStarted: return "the socket receive stream was already created";
  }
  // Reached only by a value that is none of the cases above.
  return "";
}

}  // namespace

// Case and path are kept beside the finished text, so a handler can tell errors apart without
// parsing the message.
UnixSocketSetupError::UnixSocketSetupError(Case c, const std::string& path, unsigned expectedMode)
    : std::runtime_error(setupText(c, path, expectedMode)), case_(c), path_(path) {}

}  // namespace velka
