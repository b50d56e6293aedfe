#pragma once

#include <map>
#include <string>

#include "VelkaUpdate/VelkaDate.h"

namespace velka {

// That a user accepted the licence agreement, which version and when; its metadata form is what
// registrations and social sign-ups record on the account.
struct VelkaEULAAcceptance {
  static constexpr const char* currentVersion = "1.1";

  explicit VelkaEULAAcceptance(Date at) : acceptedAt(at) {}
  Date acceptedAt;

  // "eula_accepted_version" and "eula_accepted_at" (UTC with milliseconds).
  std::map<std::string, std::string> metadata() const {
    return {{"eula_accepted_version", currentVersion}, {"eula_accepted_at", internetDateTimeWithMilliseconds(acceptedAt)}};
  }
};

}  // namespace velka
