#pragma once

#include "VelkaFileAccess/ScopedOutput.h"

namespace tamrin {

// Whether publishing an export (or a scoped save) may replace a file already at the destination.
enum class PublishPolicy { failIfExists, replaceExisting };

// The scoped file-access library's policy of the same name.
constexpr velka::ScopedOutput::Policy scopedOutputPolicy(PublishPolicy policy) {
  return policy == PublishPolicy::failIfExists ? velka::ScopedOutput::Policy::failIfExists
                                               : velka::ScopedOutput::Policy::replaceExisting;
}

}  // namespace tamrin
