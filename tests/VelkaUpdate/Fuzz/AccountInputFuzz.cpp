// Any bytes as what the account module reads from outside: an answer of the account service
// (token, user record, error body), a stored session, a callback URL, a string table and a
// format. Each either decodes or fails with its typed error; nothing crashes or reads past the
// input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Net/URLComponents.h"
#include "Platform/System/UnicodeText.h"
#include "VelkaUpdate/VelkaAuthErrors.h"
#include "VelkaUpdate/VelkaAuthTypes.h"
#include "VelkaUpdate/VelkaSessionStorage.h"
#include "VelkaUpdate/VelkaSocialAuth.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace velka;
  try {
    (void)VelkaAuthTokenResponse::decode(bytes);
  } catch (const VelkaDecodingError&) {
  }
  try {
    (void)VelkaSocialUser::decode(bytes);
  } catch (const VelkaDecodingError&) {
  }
  (void)GoTrueErrorPayload::errorCode(bytes);
  if (const auto session = StoredSession::decode(bytes)) {
    try {
      (void)StoredSession::decode(session->encode());
    } catch (const std::runtime_error&) {
    }
  }
  (void)VelkaAuthEmailAddress::isPlausible(bytes);
  if (const auto url = platform::URLComponents::parse(bytes)) (void)url->queryItems();
  try {
    (void)VelkaSocialPKCE("verifier", "state").code(bytes);
  } catch (const VelkaSocialAuthError&) {
  }
  if (platform::isValidUTF8(bytes)) {
    try {
      (void)VelkaUpdateL10n::scanUniqueCatalogKeys(bytes);
    } catch (const VelkaUpdateL10n::Failure&) {
    }
    for (const bool reject : {false, true}) {
      try {
        (void)VelkaUpdateL10n::printfSignature(bytes, reject);
      } catch (const FormatSignatureError&) {
      }
    }
    (void)VelkaUpdateL10n::formatWithArgument(bytes, "argument");
  }
  return 0;
}
