/*
 * Turns the module's errors into localised sentences for a person, chosen by kind. They name the
 * file where the case carries a path, and leave out operation names, errno numbers and preceding
 * errors, which stay in the English description.
 */
#include "Localization/FileErrorText.h"
#include "Localization/L10n.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedFileAccessError.h"

namespace velka {
namespace {

constexpr const char* comment = "File operation error";

// Fills the one "%@" of `format` with `path`, so it suits formats with exactly one placeholder.
// The two-placeholder case below calls trf directly.
std::string about(const char* format, const std::string& path) {
  return tamrin::L10n::trf(format, std::nullopt, {path}, comment);
}

}  // namespace

std::string ScopedFileAccessError::localizedDescription() const {
  using tamrin::L10n;
  switch (kind_) {
    // The systemCall factories record no path, so subject_ is empty here and the sentence rests on
    // the errno alone.
    case Kind::systemCall: return tamrin::systemErrorText(code_);
    case Kind::invalidCapabilityAddress: return about("“%@” cannot be reached.", subject_);
    // For a changed address subject_ is the expected one, the path the caller had asked for.
    case Kind::resolvedAddressChanged:
    case Kind::objectChanged: return about("“%@” changed while it was in use.", subject_);
    case Kind::notRegularFile: return about("“%@” is not a regular file.", subject_);
    case Kind::notDirectory: return about("“%@” is not a folder.", subject_);
    case Kind::destinationExists: return about("A file already exists at “%@”.", subject_);
    case Kind::destinationNotReplaceable: return about("“%@” cannot be replaced.", subject_);
    case Kind::writerPathMustBeAbsent:
    case Kind::writerOutputMissing: return about("“%@” could not be written.", subject_);
    case Kind::fileTooLarge: return about("“%@” is larger than allowed.", subject_);
    case Kind::cleanupRefused: return about("A temporary file was left in the folder of “%@”.", subject_);
    case Kind::cleanupFailed:
      return L10n::trf("A temporary file could not be removed from the folder of “%@”: %@", std::nullopt,
                       {subject_, tamrin::systemErrorText(code_)}, comment);
    // These share a general sentence because none has a path to show: the first carries a reason
    // in subject_, the other two nothing.
    case Kind::unsupportedURLOnlyConsumer:
    case Kind::writerOutputNotAdopted:
    case Kind::capabilityReleased:
      return L10n::tr("The file can no longer be reached safely.", {}, comment);
    case Kind::operationInProgress: return L10n::tr("Another file operation is under way.", {}, comment);
  }
  // Every enumerator returns above, so this is reached only by a value outside the enum; it also
  // gives the function a return on all paths.
  return description_;
}

std::string PathScopeGuard::Violation::localizedDescription() const {
  return kind_ == Kind::outsideRoot
             ? tamrin::L10n::tr("The place lies outside the folder this may use.", {}, comment)
             : tamrin::L10n::tr("The folder is not available.", {}, comment);
}

}  // namespace velka
