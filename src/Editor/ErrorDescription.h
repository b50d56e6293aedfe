#pragma once

#include <exception>
#include <string>

namespace tamrin {

// The sentence a person is shown for a caught failure: the error's own localised description
// where its type has one, else its message.
std::string localizedDescription(const std::exception_ptr& error);

// The reason a source check refused a file: a MediaSourceProbeError's localised description,
// another error's message, or nothing.
std::string sourceCheckFailureDescription(const std::exception_ptr& error);

}  // namespace tamrin
