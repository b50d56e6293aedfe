/*
 * Ties each colour target to its stored string and display name through one table, which also
 * serves the list of cases, the lookup from a string and the JSON form.
 */
#include "Engine/Document/DeliveryTarget.h"

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/DocumentText.h"
#include "Engine/Document/RawValueTable.h"

namespace tamrin {
namespace {

// The second column is what documents store: after a change to it, documents holding the old
// string would be refused. The third is only the English text handed to documentText.
constexpr std::array<RawValueEntry<DeliveryTarget>, 3> table{{
    {DeliveryTarget::sdrRec709, "sdrRec709", "SDR (Rec.709)"},
    {DeliveryTarget::hdrPQ, "hdrPQ", "HDR10 (PQ)"},
    {DeliveryTarget::hdrHLG, "hdrHLG", "HDR (HLG)"},
}};
constexpr auto allCases = allCasesOf(table);

}  // namespace

const std::array<DeliveryTarget, 3>& allDeliveryTargets() { return allCases; }
std::string_view rawValue(DeliveryTarget target) { return rawEntry(table, target).raw; }
std::optional<DeliveryTarget> deliveryTargetFromRaw(std::string_view raw) { return caseFromRaw(table, raw); }
std::string displayName(DeliveryTarget target) {
  return documentText(rawEntry(table, target).english, "Color delivery target");
}
// Defined by exclusion, so a target added to the enum counts as HDR unless this test changes.
bool isHDR(DeliveryTarget target) { return target != DeliveryTarget::sdrRec709; }

nlohmann::json toJson(DeliveryTarget target) { return std::string(rawValue(target)); }

DeliveryTarget deliveryTargetFromJson(const nlohmann::json& json) {
  // Tested first because get_ref throws nlohmann's own exception on a non-string.
  if (!json.is_string()) throw DocumentCodingError::typeMismatch("", "String");
  if (const auto target = deliveryTargetFromRaw(json.get_ref<const std::string&>())) return *target;
  throw DocumentCodingError::dataCorrupted("", "Cannot initialize DeliveryTarget from invalid String value");
}

}  // namespace tamrin
