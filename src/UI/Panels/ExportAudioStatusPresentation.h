#pragma once

// The words of the export audio status: the headline, the optional second line and whether it
// warns, and the message while the music-bed check is not ready. Each text has its English key and
// its localised, filled form. Qt-free, pure apart from the current locale.

#include <optional>
#include <string>

#include "Engine/Export/UniversalExportAudioPolicy.h"

namespace tamrin::ExportAudioStatusPresentation {

// Only for a file-backed bed without a kept decision: checking while preparing, else not ready.
std::optional<std::string> preparationKey(bool hasFileBackedMusic, bool hasRetainedDecision, bool isPreparing);
std::optional<std::string> preparation(bool hasFileBackedMusic, bool hasRetainedDecision, bool isPreparing);

std::string headlineKey(const UniversalExportAudioStatus& status);
std::string headline(const UniversalExportAudioStatus& status);
std::optional<std::string> caveatKey(const UniversalExportAudioStatus& status);
std::optional<std::string> caveat(const UniversalExportAudioStatus& status);
// The export stays silent and the user must pick a sound in the platform's app.
bool warns(const UniversalExportAudioStatus& status);

}  // namespace tamrin::ExportAudioStatusPresentation
