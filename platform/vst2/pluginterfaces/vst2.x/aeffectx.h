/*
    VST 2.4 plug-in interface, 2.x extensions: events and MIDI, transport and time information,
    pins and speaker arrangements, parameter properties, plug-in categories and the constants
    exchanged through the 2.x opcodes of aeffect.h.

    Layouts are those of the published VST 2.4 ABI; on 64-bit targets the sizes are:
    VstEvent 32, VstEvents 32 (two inline pointers, hosts allocate more), VstMidiEvent 32,
    VstMidiSysexEvent 48, VstTimeInfo 88, VstPinProperties 128, VstParameterProperties 152,
    VstSpeakerProperties 112, VstSpeakerArrangement 904 (eight inline speakers; arrangements of
    more channels are allocated larger), VstPatchChunkInfo 64, VstVariableIo 40.

    Like aeffect.h, this header includes nothing from the system and may be included inside a
    namespace.
*/

#ifndef QUILLET_VST2_AEFFECTX_H
#define QUILLET_VST2_AEFFECTX_H

#include "aeffect.h"

#if defined (_MSC_VER) || defined (__GNUC__) || defined (__clang__)
 #pragma pack(push, 8)
#endif

//==============================================================================
/** Lengths of the text buffers of the 2.x structures, terminator included. */
enum Vstx2StringConstants
{
    kVstMaxNameLen       = 64,
    kVstMaxLabelLen      = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
    kVstMaxFileNameLen   = 100
};

//==============================================================================
// Events

/** Kinds of VstEvent::type. */
enum VstEventTypes
{
    kVstMidiType      = 1,  // VstMidiEvent
    kVstAudioType     = 2,  // obsolete
    kVstVideoType     = 3,  // obsolete
    kVstParameterType = 4,  // obsolete
    kVstTriggerType   = 5,  // obsolete
    kVstSysExType     = 6   // VstMidiSysexEvent
};

/** Common head of every event; byteSize is the size of the whole concrete event. */
struct VstEvent
{
    VstInt32 type;          // VstEventTypes
    VstInt32 byteSize;      // sizeof the concrete event
    VstInt32 deltaFrames;   // offset into the current block, in samples
    VstInt32 flags;
    char data[16];          // payload of the concrete event
};

/** A block's list of events. events has room for two pointers here; the sender allocates the
    record with room for numEvents pointers. */
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;     // zero
    VstEvent* events[2];
};

/** VstMidiEvent::flags. */
enum VstMidiEventFlags
{
    kVstMidiEventIsRealtime = 1 << 0   // played live, not from a sequencer track
};

/** A short MIDI message (up to three bytes). */
struct VstMidiEvent
{
    VstInt32 type;          // kVstMidiType
    VstInt32 byteSize;      // sizeof (VstMidiEvent)
    VstInt32 deltaFrames;
    VstInt32 flags;         // VstMidiEventFlags
    VstInt32 noteLength;    // in samples, 0 when unknown
    VstInt32 noteOffset;    // in samples from the note's start, 0 when unknown
    char midiData[4];       // status byte, two data bytes, zero
    char detune;            // -64..63 cents, for scales other than equal temperament
    char noteOffVelocity;
    char reserved1;         // zero
    char reserved2;         // zero
};

/** A system exclusive message. */
struct VstMidiSysexEvent
{
    VstInt32 type;          // kVstSysExType
    VstInt32 byteSize;      // sizeof (VstMidiSysexEvent)
    VstInt32 deltaFrames;
    VstInt32 flags;         // zero
    VstInt32 dumpBytes;     // size of sysexDump
    VstIntPtr resvd1;       // zero
    char* sysexDump;        // owned by the sender
    VstIntPtr resvd2;       // zero
};

//==============================================================================
// Transport and time

/** VstTimeInfo::flags: the state bits and which optional fields are valid. audioMasterGetTime
    takes the *Valid bits a plug-in asks for in its value argument. */
enum VstTimeInfoFlags
{
    kVstTransportChanged     = 1,
    kVstTransportPlaying     = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording   = 1 << 3,
    kVstAutomationWriting    = 1 << 6,
    kVstAutomationReading    = 1 << 7,
    kVstNanosValid           = 1 << 8,
    kVstPpqPosValid          = 1 << 9,
    kVstTempoValid           = 1 << 10,
    kVstBarsValid            = 1 << 11,
    kVstCyclePosValid        = 1 << 12,
    kVstTimeSigValid         = 1 << 13,
    kVstSmpteValid           = 1 << 14,
    kVstClockValid           = 1 << 15
};

/** VstTimeInfo::smpteFrameRate. */
enum VstSmpteFrameRate
{
    kVstSmpte24fps    = 0,
    kVstSmpte25fps    = 1,
    kVstSmpte2997fps  = 2,
    kVstSmpte30fps    = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps   = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps   = 10,
    kVstSmpte249fps   = 11,
    kVstSmpte599fps   = 12,
    kVstSmpte60fps    = 13
};

/** Transport state returned by audioMasterGetTime. Positions in quarter notes unless noted. */
struct VstTimeInfo
{
    double samplePos;           // samples since the song start
    double sampleRate;
    double nanoSeconds;         // system time
    double ppqPos;              // musical position
    double tempo;               // beats per minute
    double barStartPos;         // position of the current bar's start
    double cycleStartPos;       // loop start
    double cycleEndPos;         // loop end
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;       // in 1/80 frames
    VstInt32 smpteFrameRate;    // VstSmpteFrameRate
    VstInt32 samplesToNextClock;// MIDI clock (24 ppq) distance in samples
    VstInt32 flags;             // VstTimeInfoFlags
};

//==============================================================================
// Variable-rate processing (effProcessVarIo)

struct VstVariableIo
{
    float** inputs;
    float** outputs;
    VstInt32 numSamplesInput;
    VstInt32 numSamplesOutput;
    VstInt32* numSamplesInputProcessed;
    VstInt32* numSamplesOutputProcessed;
};

//==============================================================================
// Host queries

/** Returned by audioMasterGetCurrentProcessLevel. */
enum VstProcessLevels
{
    kVstProcessLevelUnknown  = 0,
    kVstProcessLevelUser     = 1,   // a user thread (the editor, the message thread)
    kVstProcessLevelRealtime = 2,   // the audio thread
    kVstProcessLevelPrefetch = 3,   // a sequencer's look-ahead
    kVstProcessLevelOffline  = 4    // rendering or offline processing
};

/** Returned by audioMasterGetAutomationState. */
enum VstAutomationStates
{
    kVstAutomationUnsupported = 0,
    kVstAutomationOff         = 1,
    kVstAutomationRead        = 2,
    kVstAutomationWrite       = 3,
    kVstAutomationReadWrite   = 4
};

/** Returned by audioMasterGetLanguage. */
enum VstHostLanguage
{
    kVstLangEnglish  = 1,
    kVstLangGerman   = 2,
    kVstLangFrench   = 3,
    kVstLangItalian  = 4,
    kVstLangSpanish  = 5,
    kVstLangJapanese = 6
};

/** effSetProcessPrecision's value. */
enum VstProcessPrecision
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1
};

/** effSetPanLaw's value. */
enum VstPanLawType
{
    kLinearPanLaw     = 0,
    kEqualPowerPanLaw = 1
};

//==============================================================================
// Parameters

/** VstParameterProperties::flags: which of the optional fields are valid. */
enum VstParameterFlags
{
    kVstParameterIsSwitch                = 1 << 0,
    kVstParameterUsesIntegerMinMax       = 1 << 1,
    kVstParameterUsesFloatStep           = 1 << 2,
    kVstParameterUsesIntStep             = 1 << 3,
    kVstParameterSupportsDisplayIndex    = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp                 = 1 << 6
};

/** Filled by the plug-in for effGetParameterProperties. */
struct VstParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    VstInt32 flags;                         // VstParameterFlags
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    VstInt16 displayIndex;
    VstInt16 category;                      // 1-based, 0 = none
    VstInt16 numParametersInCategory;
    VstInt16 reserved;                      // zero
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];                        // zero
};

//==============================================================================
// Pins and speakers

/** VstPinProperties::flags. */
enum VstPinPropertiesFlags
{
    kVstPinIsActive   = 1 << 0,
    kVstPinIsStereo   = 1 << 1,   // this pin is the first of a stereo pair
    kVstPinUseSpeaker = 1 << 2    // arrangementType is valid
};

/** Filled by the plug-in for effGetInputProperties / effGetOutputProperties. */
struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    VstInt32 flags;                         // VstPinPropertiesFlags
    VstInt32 arrangementType;               // VstSpeakerArrangementType
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];                        // zero
};

/** Plug-in categories returned by effGetPlugCategory. */
enum VstPlugCategory
{
    kPlugCategUnknown        = 0,
    kPlugCategEffect         = 1,
    kPlugCategSynth          = 2,
    kPlugCategAnalysis       = 3,
    kPlugCategMastering      = 4,
    kPlugCategSpacializer    = 5,
    kPlugCategRoomFx         = 6,
    kPlugSurroundFx          = 7,
    kPlugCategRestoration    = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell          = 10,  // a container of several plug-ins (effShellGetNextPlugin)
    kPlugCategGenerator      = 11,

    kPlugCategMaxCount
};

/** VstSpeakerProperties::type: the position of one speaker. */
enum VstSpeakerType
{
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM   = 0,    // mono
    kSpeakerL   = 1,    // left
    kSpeakerR   = 2,    // right
    kSpeakerC   = 3,    // centre
    kSpeakerLfe = 4,    // subbass
    kSpeakerLs  = 5,    // left surround
    kSpeakerRs  = 6,    // right surround
    kSpeakerLc  = 7,    // left of centre
    kSpeakerRc  = 8,    // right of centre
    kSpeakerS   = 9,    // surround
    kSpeakerCs  = kSpeakerS,
    kSpeakerSl  = 10,   // side left
    kSpeakerSr  = 11,   // side right
    kSpeakerTm  = 12,   // top middle
    kSpeakerTfl = 13,   // top front left
    kSpeakerTfc = 14,   // top front centre
    kSpeakerTfr = 15,   // top front right
    kSpeakerTrl = 16,   // top rear left
    kSpeakerTrc = 17,   // top rear centre
    kSpeakerTrr = 18,   // top rear right
    kSpeakerLfe2 = 19   // second subbass
};

/** User-defined speaker types count down from -1. */
enum VstUserSpeakerType
{
    kSpeakerU32 = -32, kSpeakerU31, kSpeakerU30, kSpeakerU29, kSpeakerU28, kSpeakerU27,
    kSpeakerU26, kSpeakerU25, kSpeakerU24, kSpeakerU23, kSpeakerU22, kSpeakerU21, kSpeakerU20,
    kSpeakerU19, kSpeakerU18, kSpeakerU17, kSpeakerU16, kSpeakerU15, kSpeakerU14, kSpeakerU13,
    kSpeakerU12, kSpeakerU11, kSpeakerU10, kSpeakerU9, kSpeakerU8, kSpeakerU7, kSpeakerU6,
    kSpeakerU5, kSpeakerU4, kSpeakerU3, kSpeakerU2, kSpeakerU1   // = -1
};

/** VstSpeakerArrangement::type. "Cine" layouts put the extra channels at the front centre,
    "Music" layouts at the sides or rear. */
enum VstSpeakerArrangementType
{
    kSpeakerArrUserDefined     = -2,
    kSpeakerArrEmpty           = -1,
    kSpeakerArrMono            = 0,    // M
    kSpeakerArrStereo          = 1,    // L R
    kSpeakerArrStereoSurround  = 2,    // Ls Rs
    kSpeakerArrStereoCenter    = 3,    // Lc Rc
    kSpeakerArrStereoSide      = 4,    // Sl Sr
    kSpeakerArrStereoCLfe      = 5,    // C Lfe
    kSpeakerArr30Cine          = 6,    // L R C
    kSpeakerArr30Music         = 7,    // L R S
    kSpeakerArr31Cine          = 8,    // L R C Lfe
    kSpeakerArr31Music         = 9,    // L R Lfe S
    kSpeakerArr40Cine          = 10,   // L R C S
    kSpeakerArr40Music         = 11,   // L R Ls Rs
    kSpeakerArr41Cine          = 12,   // L R C Lfe S
    kSpeakerArr41Music         = 13,   // L R Lfe Ls Rs
    kSpeakerArr50              = 14,   // L R C Ls Rs
    kSpeakerArr51              = 15,   // L R C Lfe Ls Rs
    kSpeakerArr60Cine          = 16,   // L R C Ls Rs Cs
    kSpeakerArr60Music         = 17,   // L R Ls Rs Sl Sr
    kSpeakerArr61Cine          = 18,   // L R C Lfe Ls Rs Cs
    kSpeakerArr61Music         = 19,   // L R Lfe Ls Rs Sl Sr
    kSpeakerArr70Cine          = 20,   // L R C Ls Rs Lc Rc
    kSpeakerArr70Music         = 21,   // L R C Ls Rs Sl Sr
    kSpeakerArr71Cine          = 22,   // L R C Lfe Ls Rs Lc Rc
    kSpeakerArr71Music         = 23,   // L R C Lfe Ls Rs Sl Sr
    kSpeakerArr80Cine          = 24,   // L R C Ls Rs Lc Rc Cs
    kSpeakerArr80Music         = 25,   // L R C Ls Rs Cs Sl Sr
    kSpeakerArr81Cine          = 26,   // L R C Lfe Ls Rs Lc Rc Cs
    kSpeakerArr81Music         = 27,   // L R C Lfe Ls Rs Cs Sl Sr
    kSpeakerArr102             = 28,   // L R C Lfe Ls Rs Tfl Tfc Tfr Trl Trr Lfe2

    kNumSpeakerArr
};

/** One speaker of an arrangement. Angles in radians, radius in metres. */
struct VstSpeakerProperties
{
    float azimuth;              // -pi..pi, 0 = front (10 for a subbass speaker)
    float elevation;            // -pi/2..pi/2, 0 = ear level (10 for a subbass speaker)
    float radius;
    float reserved;             // zero
    char name[kVstMaxNameLen];
    VstInt32 type;              // VstSpeakerType or VstUserSpeakerType
    char future[28];            // zero
};

/** A bus's speaker arrangement, exchanged through effSetSpeakerArrangement and
    effGetSpeakerArrangement. speakers holds eight entries inline; an arrangement of more
    channels is allocated with room for numChannels entries. */
struct VstSpeakerArrangement
{
    VstInt32 type;              // VstSpeakerArrangementType
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

//==============================================================================
// MIDI programs and key names (effGetMidiProgramName and related opcodes)

/** MidiProgramName::flags and MidiProgramCategory::flags. */
enum VstMidiProgramNameFlags
{
    kMidiIsOmni = 1     // the program applies to every channel
};

struct MidiProgramName
{
    VstInt32 thisProgramIndex;
    char name[kVstMaxNameLen];
    char midiProgram;           // -1 = off
    char midiBankMsb;           // -1 = off
    char midiBankLsb;           // -1 = off
    char reserved;              // zero
    VstInt32 parentCategoryIndex;   // -1 = none
    VstInt32 flags;             // VstMidiProgramNameFlags
};

struct MidiProgramCategory
{
    VstInt32 thisCategoryIndex;
    char name[kVstMaxNameLen];
    VstInt32 parentCategoryIndex;   // -1 = none
    VstInt32 flags;             // zero
};

struct MidiKeyName
{
    VstInt32 thisProgramIndex;
    VstInt32 thisKeyNumber;     // 0..127
    char keyName[kVstMaxNameLen];
    VstInt32 reserved;          // zero
    VstInt32 flags;             // zero
};

//==============================================================================
// Bank and program loading (effBeginLoadBank, effBeginLoadProgram)

/** Describes a bank or program the host is about to load; the plug-in returns -1 to refuse. */
struct VstPatchChunkInfo
{
    VstInt32 version;           // format version (1)
    VstInt32 pluginUniqueID;
    VstInt32 pluginVersion;
    VstInt32 numElements;       // programs in a bank, parameters in a program
    char future[48];            // zero
};

#if defined (_MSC_VER) || defined (__GNUC__) || defined (__clang__)
 #pragma pack(pop)
#endif

#endif // QUILLET_VST2_AEFFECTX_H
