// Compiled into quillet_juce_host with that library's include path: fails the build when
// <pluginterfaces/vst2.x/...> resolves to some other VST 2.4 header than ours in platform/vst2
// (a system-wide one would silently change opcode numbers and record layouts).
namespace Vst2
{
struct AEffect;
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
#include <pluginterfaces/vst2.x/vstfxstore.h>
} // namespace Vst2

#if ! defined (QUILLET_VST2_AEFFECT_H) || ! defined (QUILLET_VST2_AEFFECTX_H) || ! defined (QUILLET_VST2_VSTFXSTORE_H)
 #error "The VST 2.4 interface headers must come from platform/vst2"
#endif

static_assert (Vst2::effSetBypass == 44 && Vst2::audioMasterIOChanged == 13, "VST 2.4 opcode numbers");
static_assert (sizeof (Vst2::VstSpeakerArrangement) == 8 + 8 * sizeof (Vst2::VstSpeakerProperties),
               "speaker arrangements hold eight speakers inline");
