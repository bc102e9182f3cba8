// Pins the VST 2.4 interface headers in platform/vst2 to the binary interface hosts use on
// x86-64: record sizes and member offsets, opcode numbers and constant values. A wrong number
// here means a host call that silently never matches, or a record the host reads at the wrong
// place.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Included inside a namespace, the way the plug-in wrapper and the host code include them.
namespace Vst2
{
// Declared here first so that, within Vst2, the name AEffect already refers to Vst2::AEffect
// wherever the headers below use it.
struct AEffect;
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
#include <pluginterfaces/vst2.x/vstfxstore.h>
} // namespace Vst2

namespace
{
using namespace Vst2;

// Every offset and size below assumes 8-byte pointers and x86-64 alignment. On a 32-bit build the
// pointer fields would shrink and none of the figures would hold, so compilation stops here
// instead.
static_assert (sizeof (void*) == 8, "these figures are for 64-bit targets");
// The integer typedefs must have exactly these widths for the int16 and int32 offsets below to add
// up.
static_assert (sizeof (VstInt16) == 2 && sizeof (VstInt32) == 4 && sizeof (VstInt64) == 8, "");
// VstIntPtr carries pointers and 64-bit values through dispatcher calls and reserved fields, as
// the callback test does with resvd2 and a value of 2^40.
static_assert (sizeof (VstIntPtr) == sizeof (void*), "VstIntPtr must hold a pointer");

// One layout figure: a printable label, the value the compiler computed and the value the binary
// interface requires.
struct Field
{
    const char* name;
    std::size_t actual;
    std::size_t expected;
};

// Uses EXPECT rather than ASSERT, so one run reports every wrong size or offset by name instead of
// stopping at the first.
void expectAll (const std::vector<Field>& fields)
{
    for (const auto& f : fields)
        EXPECT_EQ (f.actual, f.expected) << f.name;
}

// Stringizes its arguments into the label, so a failure reads as "sizeof AEffect" or
// "AEffect::flags".
#define QUILLET_SIZE(type, bytes)          Field { "sizeof " #type, sizeof (type), bytes }
// offsetof also takes a nested member path such as content.data.size, which the program and bank
// records need for their union.
#define QUILLET_AT(type, member, offset)   Field { #type "::" #member, offsetof (type, member), offset }

TEST (Vst2Layout, EffectRecordAndRectangle)
{
    // Worked through: magic is 4 bytes at 0, then 4 bytes of padding align the dispatcher pointer
    // to 8. Four function pointers fill 8..40, five int32 fields fill 40..60, and padding again
    // puts resvd1 at 64. From future at 136 the record runs to 192, so 56 bytes are reserved
    // there. ERect is four 16-bit coordinates in the order top, left, bottom, right.
    expectAll ({
        QUILLET_SIZE (AEffect, 192),
        QUILLET_AT (AEffect, magic, 0),
        QUILLET_AT (AEffect, dispatcher, 8),
        QUILLET_AT (AEffect, process, 16),
        QUILLET_AT (AEffect, setParameter, 24),
        QUILLET_AT (AEffect, getParameter, 32),
        QUILLET_AT (AEffect, numPrograms, 40),
        QUILLET_AT (AEffect, numParams, 44),
        QUILLET_AT (AEffect, numInputs, 48),
        QUILLET_AT (AEffect, numOutputs, 52),
        QUILLET_AT (AEffect, flags, 56),
        QUILLET_AT (AEffect, resvd1, 64),
        QUILLET_AT (AEffect, resvd2, 72),
        QUILLET_AT (AEffect, initialDelay, 80),
        QUILLET_AT (AEffect, realQualities, 84),
        QUILLET_AT (AEffect, offQualities, 88),
        QUILLET_AT (AEffect, ioRatio, 92),
        QUILLET_AT (AEffect, object, 96),
        QUILLET_AT (AEffect, user, 104),
        QUILLET_AT (AEffect, uniqueID, 112),
        QUILLET_AT (AEffect, version, 116),
        QUILLET_AT (AEffect, processReplacing, 120),
        QUILLET_AT (AEffect, processDoubleReplacing, 128),
        QUILLET_AT (AEffect, future, 136),

        QUILLET_SIZE (ERect, 8),
        QUILLET_AT (ERect, top, 0),
        QUILLET_AT (ERect, left, 2),
        QUILLET_AT (ERect, bottom, 4),
        QUILLET_AT (ERect, right, 6),
    });
}

TEST (Vst2Layout, Events)
{
    // The event header is four int32 fields, so payloads start at 16 and each simple event is 32
    // bytes. VstEvents pads its int32 count to 8 before the reserved pointer, and its events array
    // at 16 has room for two pointers, giving 32. In the sysex event, dumpBytes at 16 is followed
    // by 4 bytes of padding, so resvd1 sits at 24.
    expectAll ({
        QUILLET_SIZE (VstEvent, 32),
        QUILLET_AT (VstEvent, type, 0),
        QUILLET_AT (VstEvent, byteSize, 4),
        QUILLET_AT (VstEvent, deltaFrames, 8),
        QUILLET_AT (VstEvent, flags, 12),
        QUILLET_AT (VstEvent, data, 16),

        QUILLET_SIZE (VstEvents, 32),
        QUILLET_AT (VstEvents, numEvents, 0),
        QUILLET_AT (VstEvents, reserved, 8),
        QUILLET_AT (VstEvents, events, 16),

        QUILLET_SIZE (VstMidiEvent, 32),
        QUILLET_AT (VstMidiEvent, type, 0),
        QUILLET_AT (VstMidiEvent, byteSize, 4),
        QUILLET_AT (VstMidiEvent, deltaFrames, 8),
        QUILLET_AT (VstMidiEvent, flags, 12),
        QUILLET_AT (VstMidiEvent, noteLength, 16),
        QUILLET_AT (VstMidiEvent, noteOffset, 20),
        QUILLET_AT (VstMidiEvent, midiData, 24),
        QUILLET_AT (VstMidiEvent, detune, 28),
        QUILLET_AT (VstMidiEvent, noteOffVelocity, 29),
        QUILLET_AT (VstMidiEvent, reserved1, 30),
        QUILLET_AT (VstMidiEvent, reserved2, 31),

        QUILLET_SIZE (VstMidiSysexEvent, 48),
        QUILLET_AT (VstMidiSysexEvent, type, 0),
        QUILLET_AT (VstMidiSysexEvent, byteSize, 4),
        QUILLET_AT (VstMidiSysexEvent, deltaFrames, 8),
        QUILLET_AT (VstMidiSysexEvent, flags, 12),
        QUILLET_AT (VstMidiSysexEvent, dumpBytes, 16),
        QUILLET_AT (VstMidiSysexEvent, resvd1, 24),
        QUILLET_AT (VstMidiSysexEvent, sysexDump, 32),
        QUILLET_AT (VstMidiSysexEvent, resvd2, 40),
    });
}

TEST (Vst2Layout, TimeInfoAndVariableIo)
{
    // Eight doubles fill 0..64 and six int32 fields fill 64..88, with no padding. VstVariableIo
    // has two pointers, two int32 counts at 16 and 20, then two pointer-size fields at 24 and 32,
    // giving 40.
    expectAll ({
        QUILLET_SIZE (VstTimeInfo, 88),
        QUILLET_AT (VstTimeInfo, samplePos, 0),
        QUILLET_AT (VstTimeInfo, sampleRate, 8),
        QUILLET_AT (VstTimeInfo, nanoSeconds, 16),
        QUILLET_AT (VstTimeInfo, ppqPos, 24),
        QUILLET_AT (VstTimeInfo, tempo, 32),
        QUILLET_AT (VstTimeInfo, barStartPos, 40),
        QUILLET_AT (VstTimeInfo, cycleStartPos, 48),
        QUILLET_AT (VstTimeInfo, cycleEndPos, 56),
        QUILLET_AT (VstTimeInfo, timeSigNumerator, 64),
        QUILLET_AT (VstTimeInfo, timeSigDenominator, 68),
        QUILLET_AT (VstTimeInfo, smpteOffset, 72),
        QUILLET_AT (VstTimeInfo, smpteFrameRate, 76),
        QUILLET_AT (VstTimeInfo, samplesToNextClock, 80),
        QUILLET_AT (VstTimeInfo, flags, 84),

        QUILLET_SIZE (VstVariableIo, 40),
        QUILLET_AT (VstVariableIo, inputs, 0),
        QUILLET_AT (VstVariableIo, outputs, 8),
        QUILLET_AT (VstVariableIo, numSamplesInput, 16),
        QUILLET_AT (VstVariableIo, numSamplesOutput, 20),
        QUILLET_AT (VstVariableIo, numSamplesInputProcessed, 24),
        QUILLET_AT (VstVariableIo, numSamplesOutputProcessed, 32),
    });
}

TEST (Vst2Layout, PinsSpeakersAndParameters)
{
    // Pin properties: a 64-byte label, int32 fields at 64 and 68, an 8-byte short label at 72 and
    // 48 reserved bytes up to 128. Speaker properties put four floats first and a 64-byte name at
    // 16, so type lands at 80 and 28 reserved bytes make 112. The arrangement holds two int32
    // fields and eight speakers inline: 8 + 8 * 112 = 904. Parameter properties mix floats, char
    // arrays, int32 and int16 fields with no padding, ending in 16 reserved bytes at 136.
    expectAll ({
        QUILLET_SIZE (VstPinProperties, 128),
        QUILLET_AT (VstPinProperties, label, 0),
        QUILLET_AT (VstPinProperties, flags, 64),
        QUILLET_AT (VstPinProperties, arrangementType, 68),
        QUILLET_AT (VstPinProperties, shortLabel, 72),
        QUILLET_AT (VstPinProperties, future, 80),

        QUILLET_SIZE (VstSpeakerProperties, 112),
        QUILLET_AT (VstSpeakerProperties, azimuth, 0),
        QUILLET_AT (VstSpeakerProperties, elevation, 4),
        QUILLET_AT (VstSpeakerProperties, radius, 8),
        QUILLET_AT (VstSpeakerProperties, reserved, 12),
        QUILLET_AT (VstSpeakerProperties, name, 16),
        QUILLET_AT (VstSpeakerProperties, type, 80),
        QUILLET_AT (VstSpeakerProperties, future, 84),

        QUILLET_SIZE (VstSpeakerArrangement, 8 + 8 * 112),
        QUILLET_AT (VstSpeakerArrangement, type, 0),
        QUILLET_AT (VstSpeakerArrangement, numChannels, 4),
        QUILLET_AT (VstSpeakerArrangement, speakers, 8),

        QUILLET_SIZE (VstParameterProperties, 152),
        QUILLET_AT (VstParameterProperties, stepFloat, 0),
        QUILLET_AT (VstParameterProperties, smallStepFloat, 4),
        QUILLET_AT (VstParameterProperties, largeStepFloat, 8),
        QUILLET_AT (VstParameterProperties, label, 12),
        QUILLET_AT (VstParameterProperties, flags, 76),
        QUILLET_AT (VstParameterProperties, minInteger, 80),
        QUILLET_AT (VstParameterProperties, maxInteger, 84),
        QUILLET_AT (VstParameterProperties, stepInteger, 88),
        QUILLET_AT (VstParameterProperties, largeStepInteger, 92),
        QUILLET_AT (VstParameterProperties, shortLabel, 96),
        QUILLET_AT (VstParameterProperties, displayIndex, 104),
        QUILLET_AT (VstParameterProperties, category, 106),
        QUILLET_AT (VstParameterProperties, numParametersInCategory, 108),
        QUILLET_AT (VstParameterProperties, reserved, 110),
        QUILLET_AT (VstParameterProperties, categoryLabel, 112),
        QUILLET_AT (VstParameterProperties, future, 136),
    });
}

TEST (Vst2Layout, MidiProgramsAndPatchInfo)
{
    // MidiProgramName packs four single-byte fields at 68..71 after its 64-byte name, so
    // parentCategoryIndex stays 4-aligned at 72. MidiProgramCategory has no byte fields and ends
    // at 76. VstPatchChunkInfo is four int32 fields followed by 48 reserved bytes.
    expectAll ({
        QUILLET_SIZE (MidiProgramName, 80),
        QUILLET_AT (MidiProgramName, thisProgramIndex, 0),
        QUILLET_AT (MidiProgramName, name, 4),
        QUILLET_AT (MidiProgramName, midiProgram, 68),
        QUILLET_AT (MidiProgramName, midiBankMsb, 69),
        QUILLET_AT (MidiProgramName, midiBankLsb, 70),
        QUILLET_AT (MidiProgramName, reserved, 71),
        QUILLET_AT (MidiProgramName, parentCategoryIndex, 72),
        QUILLET_AT (MidiProgramName, flags, 76),

        QUILLET_SIZE (MidiProgramCategory, 76),
        QUILLET_AT (MidiProgramCategory, thisCategoryIndex, 0),
        QUILLET_AT (MidiProgramCategory, name, 4),
        QUILLET_AT (MidiProgramCategory, parentCategoryIndex, 68),
        QUILLET_AT (MidiProgramCategory, flags, 72),

        QUILLET_SIZE (MidiKeyName, 80),
        QUILLET_AT (MidiKeyName, thisProgramIndex, 0),
        QUILLET_AT (MidiKeyName, thisKeyNumber, 4),
        QUILLET_AT (MidiKeyName, keyName, 8),
        QUILLET_AT (MidiKeyName, reserved, 72),
        QUILLET_AT (MidiKeyName, flags, 76),

        QUILLET_SIZE (VstPatchChunkInfo, 64),
        QUILLET_AT (VstPatchChunkInfo, version, 0),
        QUILLET_AT (VstPatchChunkInfo, pluginUniqueID, 4),
        QUILLET_AT (VstPatchChunkInfo, pluginVersion, 8),
        QUILLET_AT (VstPatchChunkInfo, numElements, 12),
        QUILLET_AT (VstPatchChunkInfo, future, 16),
    });
}

TEST (Vst2Layout, ProgramAndBankRecords)
{
    // Both records end in a union that starts right after the header, where params and data.size
    // share the first four bytes and chunk follows. In fxProgram, data takes 4 + 1 bytes, padded
    // to 8, so 56 + 8 = 64. fxBank's union holds one whole fxProgram inline, so its size is 156 +
    // 64 = 220 even though its chunk starts at 160.
    expectAll ({
        QUILLET_SIZE (fxProgram, 64),
        QUILLET_AT (fxProgram, chunkMagic, 0),
        QUILLET_AT (fxProgram, byteSize, 4),
        QUILLET_AT (fxProgram, fxMagic, 8),
        QUILLET_AT (fxProgram, version, 12),
        QUILLET_AT (fxProgram, fxID, 16),
        QUILLET_AT (fxProgram, fxVersion, 20),
        QUILLET_AT (fxProgram, numParams, 24),
        QUILLET_AT (fxProgram, prgName, 28),
        QUILLET_AT (fxProgram, content.params, 56),
        QUILLET_AT (fxProgram, content.data.size, 56),
        QUILLET_AT (fxProgram, content.data.chunk, 60),

        QUILLET_SIZE (fxBank, 220),
        QUILLET_AT (fxBank, chunkMagic, 0),
        QUILLET_AT (fxBank, byteSize, 4),
        QUILLET_AT (fxBank, fxMagic, 8),
        QUILLET_AT (fxBank, version, 12),
        QUILLET_AT (fxBank, fxID, 16),
        QUILLET_AT (fxBank, fxVersion, 20),
        QUILLET_AT (fxBank, numPrograms, 24),
        QUILLET_AT (fxBank, currentProgram, 28),
        QUILLET_AT (fxBank, future, 32),
        QUILLET_AT (fxBank, content.programs, 156),
        QUILLET_AT (fxBank, content.data.size, 156),
        QUILLET_AT (fxBank, content.data.chunk, 160),
    });
}

//==============================================================================
struct Value
{
    const char* name;
    // Held as long long so that enumerators, negative speaker codes and bit masks all compare as
    // plain signed numbers.
    long long actual;
    long long expected;
};

// Reports failures the same way as the layout overload. The element type of the braced list
// decides which overload runs.
void expectAll (const std::vector<Value>& values)
{
    for (const auto& v : values)
        EXPECT_EQ (v.actual, v.expected) << v.name;
}

// The cast turns each enumerator into a number before the comparison, and the label is the
// constant's own name.
#define QUILLET_IS(constant, value)   Value { #constant, (long long) (constant), value }

TEST (Vst2Values, PlugInOpcodes)
{
    // Every plug-in opcode from 0 to 79 is listed in order, so a gap or a shifted entry in the
    // enum shows up by name.
    expectAll ({
        QUILLET_IS (effOpen, 0),                     QUILLET_IS (effClose, 1),
        QUILLET_IS (effSetProgram, 2),               QUILLET_IS (effGetProgram, 3),
        QUILLET_IS (effSetProgramName, 4),           QUILLET_IS (effGetProgramName, 5),
        QUILLET_IS (effGetParamLabel, 6),            QUILLET_IS (effGetParamDisplay, 7),
        QUILLET_IS (effGetParamName, 8),             QUILLET_IS (effGetVu, 9),
        QUILLET_IS (effSetSampleRate, 10),           QUILLET_IS (effSetBlockSize, 11),
        QUILLET_IS (effMainsChanged, 12),            QUILLET_IS (effEditGetRect, 13),
        QUILLET_IS (effEditOpen, 14),                QUILLET_IS (effEditClose, 15),
        QUILLET_IS (effEditDraw, 16),                QUILLET_IS (effEditMouse, 17),
        QUILLET_IS (effEditKey, 18),                 QUILLET_IS (effEditIdle, 19),
        QUILLET_IS (effEditTop, 20),                 QUILLET_IS (effEditSleep, 21),
        QUILLET_IS (effIdentify, 22),                QUILLET_IS (effGetChunk, 23),
        QUILLET_IS (effSetChunk, 24),                QUILLET_IS (effProcessEvents, 25),
        QUILLET_IS (effCanBeAutomated, 26),          QUILLET_IS (effString2Parameter, 27),
        QUILLET_IS (effGetNumProgramCategories, 28), QUILLET_IS (effGetProgramNameIndexed, 29),
        QUILLET_IS (effCopyProgram, 30),             QUILLET_IS (effConnectInput, 31),
        QUILLET_IS (effConnectOutput, 32),           QUILLET_IS (effGetInputProperties, 33),
        QUILLET_IS (effGetOutputProperties, 34),     QUILLET_IS (effGetPlugCategory, 35),
        QUILLET_IS (effGetCurrentPosition, 36),      QUILLET_IS (effGetDestinationBuffer, 37),
        QUILLET_IS (effOfflineNotify, 38),           QUILLET_IS (effOfflinePrepare, 39),
        QUILLET_IS (effOfflineRun, 40),              QUILLET_IS (effProcessVarIo, 41),
        QUILLET_IS (effSetSpeakerArrangement, 42),   QUILLET_IS (effSetBlockSizeAndSampleRate, 43),
        QUILLET_IS (effSetBypass, 44),               QUILLET_IS (effGetEffectName, 45),
        QUILLET_IS (effGetErrorText, 46),            QUILLET_IS (effGetVendorString, 47),
        QUILLET_IS (effGetProductString, 48),        QUILLET_IS (effGetVendorVersion, 49),
        QUILLET_IS (effVendorSpecific, 50),          QUILLET_IS (effCanDo, 51),
        QUILLET_IS (effGetTailSize, 52),             QUILLET_IS (effIdle, 53),
        QUILLET_IS (effGetIcon, 54),                 QUILLET_IS (effSetViewPosition, 55),
        QUILLET_IS (effGetParameterProperties, 56),  QUILLET_IS (effKeysRequired, 57),
        QUILLET_IS (effGetVstVersion, 58),           QUILLET_IS (effEditKeyDown, 59),
        QUILLET_IS (effEditKeyUp, 60),               QUILLET_IS (effSetEditKnobMode, 61),
        QUILLET_IS (effGetMidiProgramName, 62),      QUILLET_IS (effGetCurrentMidiProgram, 63),
        QUILLET_IS (effGetMidiProgramCategory, 64),  QUILLET_IS (effHasMidiProgramsChanged, 65),
        QUILLET_IS (effGetMidiKeyName, 66),          QUILLET_IS (effBeginSetProgram, 67),
        QUILLET_IS (effEndSetProgram, 68),           QUILLET_IS (effGetSpeakerArrangement, 69),
        QUILLET_IS (effShellGetNextPlugin, 70),      QUILLET_IS (effStartProcess, 71),
        QUILLET_IS (effStopProcess, 72),             QUILLET_IS (effSetTotalSampleToProcess, 73),
        QUILLET_IS (effSetPanLaw, 74),               QUILLET_IS (effBeginLoadBank, 75),
        QUILLET_IS (effBeginLoadProgram, 76),        QUILLET_IS (effSetProcessPrecision, 77),
        QUILLET_IS (effGetNumMidiInputChannels, 78), QUILLET_IS (effGetNumMidiOutputChannels, 79),
    });
}

TEST (Vst2Values, HostOpcodes)
{
    // Host opcodes 0 to 49, with 5 not pinned by this list. audioMasterVersion, 1, is also the
    // opcode the callback test answers with kVstVersion.
    expectAll ({
        QUILLET_IS (audioMasterAutomate, 0),                   QUILLET_IS (audioMasterVersion, 1),
        QUILLET_IS (audioMasterCurrentId, 2),                  QUILLET_IS (audioMasterIdle, 3),
        QUILLET_IS (audioMasterPinConnected, 4),               QUILLET_IS (audioMasterWantMidi, 6),
        QUILLET_IS (audioMasterGetTime, 7),                    QUILLET_IS (audioMasterProcessEvents, 8),
        QUILLET_IS (audioMasterSetTime, 9),                    QUILLET_IS (audioMasterTempoAt, 10),
        QUILLET_IS (audioMasterGetNumAutomatableParameters, 11),
        QUILLET_IS (audioMasterGetParameterQuantization, 12),  QUILLET_IS (audioMasterIOChanged, 13),
        QUILLET_IS (audioMasterNeedIdle, 14),                  QUILLET_IS (audioMasterSizeWindow, 15),
        QUILLET_IS (audioMasterGetSampleRate, 16),             QUILLET_IS (audioMasterGetBlockSize, 17),
        QUILLET_IS (audioMasterGetInputLatency, 18),           QUILLET_IS (audioMasterGetOutputLatency, 19),
        QUILLET_IS (audioMasterGetPreviousPlug, 20),           QUILLET_IS (audioMasterGetNextPlug, 21),
        QUILLET_IS (audioMasterWillReplaceOrAccumulate, 22),   QUILLET_IS (audioMasterGetCurrentProcessLevel, 23),
        QUILLET_IS (audioMasterGetAutomationState, 24),        QUILLET_IS (audioMasterOfflineStart, 25),
        QUILLET_IS (audioMasterOfflineRead, 26),               QUILLET_IS (audioMasterOfflineWrite, 27),
        QUILLET_IS (audioMasterOfflineGetCurrentPass, 28),     QUILLET_IS (audioMasterOfflineGetCurrentMetaPass, 29),
        QUILLET_IS (audioMasterSetOutputSampleRate, 30),       QUILLET_IS (audioMasterGetOutputSpeakerArrangement, 31),
        QUILLET_IS (audioMasterGetVendorString, 32),           QUILLET_IS (audioMasterGetProductString, 33),
        QUILLET_IS (audioMasterGetVendorVersion, 34),          QUILLET_IS (audioMasterVendorSpecific, 35),
        QUILLET_IS (audioMasterSetIcon, 36),                   QUILLET_IS (audioMasterCanDo, 37),
        QUILLET_IS (audioMasterGetLanguage, 38),               QUILLET_IS (audioMasterOpenWindow, 39),
        QUILLET_IS (audioMasterCloseWindow, 40),               QUILLET_IS (audioMasterGetDirectory, 41),
        QUILLET_IS (audioMasterUpdateDisplay, 42),             QUILLET_IS (audioMasterBeginEdit, 43),
        QUILLET_IS (audioMasterEndEdit, 44),                   QUILLET_IS (audioMasterOpenFileSelector, 45),
        QUILLET_IS (audioMasterCloseFileSelector, 46),         QUILLET_IS (audioMasterEditFile, 47),
        QUILLET_IS (audioMasterGetChunkFile, 48),              QUILLET_IS (audioMasterGetInputSpeakerArrangement, 49),
    });
}

TEST (Vst2Values, FlagsAndCategories)
{
    // The effFlags values are single bits (1 << 0, 4, 5, 8, 9 and 12), so they combine in
    // AEffect::flags without overlap. The kVstMax figures are string length limits.
    // kPlugCategMaxCount, 12, is one past the last category, 11.
    expectAll ({
        QUILLET_IS (kVstVersion, 2400),
        QUILLET_IS (effFlagsHasEditor, 1),          QUILLET_IS (effFlagsCanReplacing, 16),
        QUILLET_IS (effFlagsProgramChunks, 32),     QUILLET_IS (effFlagsIsSynth, 256),
        QUILLET_IS (effFlagsNoSoundInStop, 512),    QUILLET_IS (effFlagsCanDoubleReplacing, 4096),

        QUILLET_IS (kVstMaxProgNameLen, 24),        QUILLET_IS (kVstMaxParamStrLen, 8),
        QUILLET_IS (kVstMaxVendorStrLen, 64),       QUILLET_IS (kVstMaxProductStrLen, 64),
        QUILLET_IS (kVstMaxEffectNameLen, 32),      QUILLET_IS (kVstMaxNameLen, 64),
        QUILLET_IS (kVstMaxLabelLen, 64),           QUILLET_IS (kVstMaxShortLabelLen, 8),
        QUILLET_IS (kVstMaxCategLabelLen, 24),      QUILLET_IS (kVstMaxFileNameLen, 100),

        QUILLET_IS (kVstMidiType, 1),               QUILLET_IS (kVstSysExType, 6),
        QUILLET_IS (kVstMidiEventIsRealtime, 1),

        QUILLET_IS (kVstPinIsActive, 1),            QUILLET_IS (kVstPinIsStereo, 2),
        QUILLET_IS (kVstPinUseSpeaker, 4),

        QUILLET_IS (kVstProcessPrecision32, 0),     QUILLET_IS (kVstProcessPrecision64, 1),
        QUILLET_IS (kVstProcessLevelUnknown, 0),    QUILLET_IS (kVstProcessLevelUser, 1),
        QUILLET_IS (kVstProcessLevelRealtime, 2),   QUILLET_IS (kVstProcessLevelPrefetch, 3),
        QUILLET_IS (kVstProcessLevelOffline, 4),
        QUILLET_IS (kVstAutomationUnsupported, 0),  QUILLET_IS (kVstAutomationOff, 1),
        QUILLET_IS (kVstAutomationRead, 2),         QUILLET_IS (kVstAutomationWrite, 3),
        QUILLET_IS (kVstAutomationReadWrite, 4),    QUILLET_IS (kVstLangEnglish, 1),

        QUILLET_IS (kVstParameterIsSwitch, 1),      QUILLET_IS (kVstParameterUsesIntegerMinMax, 2),
        QUILLET_IS (kVstParameterUsesFloatStep, 4), QUILLET_IS (kVstParameterUsesIntStep, 8),
        QUILLET_IS (kVstParameterSupportsDisplayIndex, 16),
        QUILLET_IS (kVstParameterSupportsDisplayCategory, 32),
        QUILLET_IS (kVstParameterCanRamp, 64),

        QUILLET_IS (kPlugCategUnknown, 0),          QUILLET_IS (kPlugCategEffect, 1),
        QUILLET_IS (kPlugCategSynth, 2),            QUILLET_IS (kPlugCategAnalysis, 3),
        QUILLET_IS (kPlugCategMastering, 4),        QUILLET_IS (kPlugCategSpacializer, 5),
        QUILLET_IS (kPlugCategRoomFx, 6),           QUILLET_IS (kPlugSurroundFx, 7),
        QUILLET_IS (kPlugCategRestoration, 8),      QUILLET_IS (kPlugCategOfflineProcess, 9),
        QUILLET_IS (kPlugCategShell, 10),           QUILLET_IS (kPlugCategGenerator, 11),
        QUILLET_IS (kPlugCategMaxCount, 12),
    });
}

TEST (Vst2Values, TransportAndTime)
{
    // The transport flags are powers of two from 1 to 32768, leaving out 16 and 32, so each can be
    // tested alone in VstTimeInfo::flags. The SMPTE rates run 0 to 7 and then 10 to 13, and 8 and
    // 9 have no constant here.
    expectAll ({
        QUILLET_IS (kVstTransportChanged, 1),       QUILLET_IS (kVstTransportPlaying, 2),
        QUILLET_IS (kVstTransportCycleActive, 4),   QUILLET_IS (kVstTransportRecording, 8),
        QUILLET_IS (kVstAutomationWriting, 64),     QUILLET_IS (kVstAutomationReading, 128),
        QUILLET_IS (kVstNanosValid, 256),           QUILLET_IS (kVstPpqPosValid, 512),
        QUILLET_IS (kVstTempoValid, 1024),          QUILLET_IS (kVstBarsValid, 2048),
        QUILLET_IS (kVstCyclePosValid, 4096),       QUILLET_IS (kVstTimeSigValid, 8192),
        QUILLET_IS (kVstSmpteValid, 16384),         QUILLET_IS (kVstClockValid, 32768),

        QUILLET_IS (kVstSmpte24fps, 0),             QUILLET_IS (kVstSmpte25fps, 1),
        QUILLET_IS (kVstSmpte2997fps, 2),           QUILLET_IS (kVstSmpte30fps, 3),
        QUILLET_IS (kVstSmpte2997dfps, 4),          QUILLET_IS (kVstSmpte30dfps, 5),
        QUILLET_IS (kVstSmpteFilm16mm, 6),          QUILLET_IS (kVstSmpteFilm35mm, 7),
        QUILLET_IS (kVstSmpte239fps, 10),           QUILLET_IS (kVstSmpte249fps, 11),
        QUILLET_IS (kVstSmpte599fps, 12),           QUILLET_IS (kVstSmpte60fps, 13),
    });
}

TEST (Vst2Values, Speakers)
{
    // kSpeakerUndefined is the largest VstInt32, 2^31 - 1. kSpeakerS and kSpeakerCs share 9, and
    // the user speakers count down from -1 to -32. Arrangements run from -2 to 28, and
    // kNumSpeakerArr, 29, counts those from 0.
    expectAll ({
        QUILLET_IS (kSpeakerUndefined, 0x7fffffff),
        QUILLET_IS (kSpeakerM, 0),   QUILLET_IS (kSpeakerL, 1),    QUILLET_IS (kSpeakerR, 2),
        QUILLET_IS (kSpeakerC, 3),   QUILLET_IS (kSpeakerLfe, 4),  QUILLET_IS (kSpeakerLs, 5),
        QUILLET_IS (kSpeakerRs, 6),  QUILLET_IS (kSpeakerLc, 7),   QUILLET_IS (kSpeakerRc, 8),
        QUILLET_IS (kSpeakerS, 9),   QUILLET_IS (kSpeakerCs, 9),   QUILLET_IS (kSpeakerSl, 10),
        QUILLET_IS (kSpeakerSr, 11), QUILLET_IS (kSpeakerTm, 12),  QUILLET_IS (kSpeakerTfl, 13),
        QUILLET_IS (kSpeakerTfc, 14), QUILLET_IS (kSpeakerTfr, 15), QUILLET_IS (kSpeakerTrl, 16),
        QUILLET_IS (kSpeakerTrc, 17), QUILLET_IS (kSpeakerTrr, 18), QUILLET_IS (kSpeakerLfe2, 19),
        QUILLET_IS (kSpeakerU32, -32), QUILLET_IS (kSpeakerU2, -2), QUILLET_IS (kSpeakerU1, -1),

        QUILLET_IS (kSpeakerArrUserDefined, -2),    QUILLET_IS (kSpeakerArrEmpty, -1),
        QUILLET_IS (kSpeakerArrMono, 0),            QUILLET_IS (kSpeakerArrStereo, 1),
        QUILLET_IS (kSpeakerArrStereoSurround, 2),  QUILLET_IS (kSpeakerArrStereoCenter, 3),
        QUILLET_IS (kSpeakerArrStereoSide, 4),      QUILLET_IS (kSpeakerArrStereoCLfe, 5),
        QUILLET_IS (kSpeakerArr30Cine, 6),          QUILLET_IS (kSpeakerArr30Music, 7),
        QUILLET_IS (kSpeakerArr31Cine, 8),          QUILLET_IS (kSpeakerArr31Music, 9),
        QUILLET_IS (kSpeakerArr40Cine, 10),         QUILLET_IS (kSpeakerArr40Music, 11),
        QUILLET_IS (kSpeakerArr41Cine, 12),         QUILLET_IS (kSpeakerArr41Music, 13),
        QUILLET_IS (kSpeakerArr50, 14),             QUILLET_IS (kSpeakerArr51, 15),
        QUILLET_IS (kSpeakerArr60Cine, 16),         QUILLET_IS (kSpeakerArr60Music, 17),
        QUILLET_IS (kSpeakerArr61Cine, 18),         QUILLET_IS (kSpeakerArr61Music, 19),
        QUILLET_IS (kSpeakerArr70Cine, 20),         QUILLET_IS (kSpeakerArr70Music, 21),
        QUILLET_IS (kSpeakerArr71Cine, 22),         QUILLET_IS (kSpeakerArr71Music, 23),
        QUILLET_IS (kSpeakerArr80Cine, 24),         QUILLET_IS (kSpeakerArr80Music, 25),
        QUILLET_IS (kSpeakerArr81Cine, 26),         QUILLET_IS (kSpeakerArr81Music, 27),
        QUILLET_IS (kSpeakerArr102, 28),            QUILLET_IS (kNumSpeakerArr, 29),
    });
}

//==============================================================================
std::string bigEndianText (VstInt32 magic)
{
    // Reinterprets the magic as unsigned so the right shifts are logical.
    const auto u = (std::uint32_t) magic;
    // Most significant byte first, the order in which the four characters appear in a big-endian
    // file.
    const char bytes[] { (char) (u >> 24), (char) (u >> 16), (char) (u >> 8), (char) u };
    return std::string (bytes, 4);
}

TEST (Vst2Values, MagicsReadAsTheirTextInFileOrder)
{
    // The effect magic is pinned both as a number and as text. The other magics are pinned only as
    // text, which fixes their value just as firmly.
    EXPECT_EQ ((std::uint32_t) kEffectMagic, 0x56737450u);
    EXPECT_EQ (bigEndianText (kEffectMagic), "VstP");
    EXPECT_EQ (bigEndianText (cMagic), "CcnK");
    EXPECT_EQ (bigEndianText (fMagic), "FxCk");
    EXPECT_EQ (bigEndianText (bankMagic), "FxBk");
    EXPECT_EQ (bigEndianText (chunkGlobalMagic), "FxCh");
    EXPECT_EQ (bigEndianText (chunkPresetMagic), "FPCh");
    EXPECT_EQ (bigEndianText (chunkBankMagic), "FBCh");
}

// A bank chunk written by hand the way a host stores it (big-endian, 160-byte header, then the
// plug-in's chunk) reads back through the record at the right places.
TEST (Vst2Layout, BankChunkFileReadsThroughTheRecord)
{
    // sizeof includes the terminating zero, so the chunk is 14 bytes and the file is 160 + 14 =
    // 174 bytes.
    const char payload[] = "quillet-state";
    std::vector<unsigned char> file (160 + sizeof (payload), 0);

    // Writes a 32-bit value most significant byte first, the way the file stores it.
    const auto put = [&file] (std::size_t at, std::uint32_t v)
    {
        file[at] = (unsigned char) (v >> 24); file[at + 1] = (unsigned char) (v >> 16);
        file[at + 2] = (unsigned char) (v >> 8); file[at + 3] = (unsigned char) v;
    };
    std::memcpy (file.data(), "CcnK", 4);
    // byteSize counts everything after the first two fields: 174 - 8 = 166.
    put (4, (std::uint32_t) (file.size() - 8));
    std::memcpy (file.data() + 8, "FBCh", 4);
    // Format version 2 at 12, the plug-in ID at 16, its version at 20 and one program at 24.
    // currentProgram at 28 and the reserved area up to 156 stay zero.
    put (12, 2);
    std::memcpy (file.data() + 16, "Mvql", 4);
    put (20, 0x010100);
    put (24, 1);
    // The chunk length goes at 156, where the record's content.data.size lives, and the bytes
    // follow at 160.
    put (156, sizeof (payload));
    std::memcpy (file.data() + 160, payload, sizeof (payload));

    fxBank bank {};
    // Copies the 174 file bytes over a zeroed 220-byte record. min keeps the copy within whichever
    // of the two is smaller.
    std::memcpy (&bank, file.data(), std::min (file.size(), sizeof (bank)));
    // Fields read straight from the file are big-endian, and swapping gives the host-order value
    // on x86-64.
    const auto swap = [] (VstInt32 v) { return (VstInt32) __builtin_bswap32 ((std::uint32_t) v); };

    EXPECT_EQ (swap (bank.chunkMagic), cMagic);
    EXPECT_EQ (swap (bank.fxMagic), chunkBankMagic);
    EXPECT_EQ (swap (bank.version), 2);
    EXPECT_EQ (bigEndianText (swap (bank.fxID)), "Mvql");
    EXPECT_EQ (swap (bank.fxVersion), 0x010100);
    EXPECT_EQ (swap (bank.numPrograms), 1);
    EXPECT_EQ (swap (bank.content.data.size), (VstInt32) sizeof (payload));
    // Reads the first four chunk bytes, file offsets 160..163, which the 220-byte record covers.
    EXPECT_EQ (std::string (bank.content.data.chunk, 4), "quil");
}

// Arrangements are allocated with room for max (8, n) speakers: the record itself must hold
// eight, or writing the speakers of a stereo or 7.1 bus runs past the allocation.
TEST (Vst2Layout, SpeakerArrangementHoldsEightSpeakersInline)
{
    // Worked example: 2 channels get max(8, 2) - 8 = 0 extra speakers, or 904 bytes, and need 8 +
    // 2 * 112 = 232. 24 channels get 16 extra, 1792 + 904 = 2696 bytes, and need 8 + 24 * 112 =
    // 2696, an exact fit.
    for (int numChannels = 0; numChannels <= 24; ++numChannels)
    {
        // Models an allocation of the record plus one VstSpeakerProperties for each channel beyond
        // the eight held inline.
        const auto allocated = (std::size_t) ((numChannels > 8 ? numChannels : 8) - 8) * sizeof (VstSpeakerProperties)
                                + sizeof (VstSpeakerArrangement);
        const auto needed = offsetof (VstSpeakerArrangement, speakers)
                             + (std::size_t) numChannels * sizeof (VstSpeakerProperties);
        EXPECT_LE (needed, allocated) << numChannels << " channels";
    }
}

// Hosts and plug-ins call each other through these exact signatures; a mismatch in a parameter
// type would change the calling sequence on x86-64.
VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float opt)
{
    // Answers audioMasterVersion with kVstVersion and otherwise sums index, value and opt, so the
    // result shows that each argument arrived.
    return opcode == audioMasterVersion ? kVstVersion : (VstIntPtr) index + value + (VstIntPtr) opt;
}

TEST (Vst2Layout, CallbackRoundTripsThroughTheEffectRecord)
{
    // Compiles only if hostCallback has exactly the audioMasterCallback type.
    audioMasterCallback callback = hostCallback;
    AEffect effect {};
    effect.magic = kEffectMagic;
    // The same function also fits the dispatcher field, so the host callback and the plug-in
    // dispatcher share one signature.
    effect.dispatcher = hostCallback;
    // Stores the record's own address in a pointer-size reserved field.
    effect.resvd2 = (VstIntPtr) &effect;

    // Opcode 1 is audioMasterVersion, so the callback answers 2400.
    EXPECT_EQ (callback (&effect, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    // effGetTailSize is 52, not audioMasterVersion, so the callback sums 3 + 2^40 + 2. A value
    // above 32 bits survives only if it travels as a full 64-bit VstIntPtr.
    EXPECT_EQ (effect.dispatcher (&effect, effGetTailSize, 3, (VstIntPtr) 1 << 40, nullptr, 2.0f),
               ((VstIntPtr) 1 << 40) + 5);
    // Reading the field back as a pointer gives the same address, which works only because
    // VstIntPtr is pointer-size, as asserted above.
    EXPECT_EQ ((AEffect*) effect.resvd2, &effect);
}
} // namespace
