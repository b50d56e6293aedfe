/*
 * Works out in two stages what to tell the user about an export's audio. The policy's status
 * records whether project music is in the file and what remains to be done with a platform sound,
 * and disposition then reduces that record to one message.
 */
#include "Engine/Export/UniversalExportAudioPolicy.h"

namespace tamrin {

UniversalExportAudioStatus::Disposition UniversalExportAudioStatus::disposition() const {
  using K = Disposition::Kind;
  // Checked before the plan, since status can fill in both when music is included and a platform
  // sound is referenced.
  if (music == MusicInclusion::projectMusic) return {K::includesProjectMusic, TemplateAudioPlatform::none};
  if (!platformPlan) return {K::noMusic, TemplateAudioPlatform::none};
  return {platformPlan->kind == PlatformPlan::Kind::pendingNativeAttach ? K::platformHint : K::omittedNativeSelection,
          platformPlan->platform};
}

UniversalExportAudioStatus UniversalExportAudioPolicy::status(bool musicIncluded,
                                                              const std::optional<PlatformAudioReference>& platformAudio,
                                                              double at) {
  using Status = UniversalExportAudioStatus;
  Status result;
  result.music = musicIncluded ? Status::MusicInclusion::projectMusic : Status::MusicInclusion::none;
  if (!platformAudio || platformAudio->platform == TemplateAudioPlatform::none) return result;
  // An expired or unidentified sound still gets a plan, but one that asks the user to select it in
  // the platform's own app.
  const bool attachable = platformAudio->usableSoundID() && !platformAudio->isExpired(at);
  result.platformPlan = Status::PlatformPlan{attachable ? Status::PlatformPlan::Kind::pendingNativeAttach
                                                        : Status::PlatformPlan::Kind::nativeSelectionRequired,
                                             platformAudio->platform};
  // Copied whichever plan was chosen, so an offset alone does not mean the sound can be attached.
  result.soundStartOffset = platformAudio->soundStartOffset();
  return result;
}

}  // namespace tamrin
