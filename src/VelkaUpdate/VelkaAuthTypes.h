#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {
class InfoPlist;
}

namespace velka {

// Where the account service lives and which key it is called with.
struct VelkaSupabaseConfig {
  // Scheme and host only ("https://account.example.com"), no path, no trailing slash.
  std::string url;
  // The service's publishable (client-side) key, sent as "apikey" with every call.
  std::string publishableKey;

  // The build's configuration, read once from the application's property list
  // ("VELKAAccountServiceURL", "VELKAAccountServicePublishableKey"). A value that is missing or
  // malformed is a defect of the build and stops the process on first use.
  static const VelkaSupabaseConfig& velka();
  // The configuration a property list holds; std::invalid_argument when it holds none or a
  // malformed one (a URL that is not an absolute https origin, a key that is not the vendor's
  // prefix followed by 31 letters, digits or underscores).
  static VelkaSupabaseConfig fromInfoPlist(const platform::InfoPlist& info);

  bool operator==(const VelkaSupabaseConfig&) const = default;
};

// The token answer of the account service.
struct VelkaAuthTokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;  // seconds, counted from receipt

  // The three members are required ("expires_in" an integral number); others are ignored.
  // Throws VelkaDecodingError.
  static VelkaAuthTokenResponse decode(std::string_view body);
  bool operator==(const VelkaAuthTokenResponse&) const = default;
};

// An answer that is not the JSON the call expects.
class VelkaDecodingError : public std::runtime_error {
 public:
  explicit VelkaDecodingError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace velka
