/*
    VST 2.4 plug-in interface: the effect record, its dispatcher opcodes and the host callback.

    This header describes the binary interface a VST 2.4 host and a VST 2.4 plug-in share:
    the record a plug-in hands to its host from its entry point, the numbers of the opcodes the
    two send each other through their dispatcher and callback, and the calling convention of
    those functions. Values and layouts are those of the published VST 2.4 ABI on 64-bit and
    32-bit hosts; tests/platform/Vst2LayoutTest.cpp pins them.

    The header includes nothing and may be included inside a namespace; a translation unit that
    does so should declare `struct AEffect;` in that namespace first when another `AEffect` is
    visible at global scope.
*/

#ifndef QUILLET_VST2_AEFFECT_H
#define QUILLET_VST2_AEFFECT_H

//==============================================================================
// Integer types of the interface. VstIntPtr is wide enough to hold a pointer.

typedef short     VstInt16;
typedef int       VstInt32;
typedef long long VstInt64;

#if defined (__LP64__) || defined (_WIN64) || defined (__x86_64__) || defined (__aarch64__)
typedef VstInt64  VstIntPtr;
#else
typedef VstInt32  VstIntPtr;
#endif

// Calling convention of every function crossing the interface.
#ifndef VSTCALLBACK
 #if defined (_WIN32) && ! defined (_WIN64)
  #define VSTCALLBACK __cdecl
 #else
  #define VSTCALLBACK
 #endif
#endif

// The interface version this header describes, as returned by effGetVstVersion and
// audioMasterVersion.
#ifndef kVstVersion
 #define kVstVersion 2400
#endif

// Members of the interface are laid out with natural alignment, at most 8 bytes.
#if defined (_MSC_VER) || defined (__GNUC__) || defined (__clang__)
 #pragma pack(push, 8)
#endif

struct AEffect;

//==============================================================================
// The host callback and the plug-in's entry points.

/** Host callback: (effect, opcode, index, value, ptr, opt). Opcodes are audioMaster*. */
typedef VstIntPtr (VSTCALLBACK* audioMasterCallback) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);

/** Plug-in dispatcher: (effect, opcode, index, value, ptr, opt). Opcodes are eff*. */
typedef VstIntPtr (VSTCALLBACK* AEffectDispatcherProc) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                        VstIntPtr value, void* ptr, float opt);

/** Audio processing, 32-bit: (effect, inputs, outputs, sampleFrames). */
typedef void (VSTCALLBACK* AEffectProcessProc) (AEffect* effect, float** inputs, float** outputs,
                                                VstInt32 sampleFrames);

/** Audio processing, 64-bit: (effect, inputs, outputs, sampleFrames). */
typedef void (VSTCALLBACK* AEffectProcessDoubleProc) (AEffect* effect, double** inputs, double** outputs,
                                                      VstInt32 sampleFrames);

/** Sets a parameter's normalised value (0..1). */
typedef void (VSTCALLBACK* AEffectSetParameterProc) (AEffect* effect, VstInt32 index, float parameter);

/** Returns a parameter's normalised value (0..1). */
typedef float (VSTCALLBACK* AEffectGetParameterProc) (AEffect* effect, VstInt32 index);

//==============================================================================
/** The effect record. The plug-in owns it; the host reads its fields and calls through its
    function pointers. 192 bytes on 64-bit targets.
*/
struct AEffect
{
    VstInt32 magic;                                 // kEffectMagic

    AEffectDispatcherProc dispatcher;               // host -> plug-in opcodes
    AEffectProcessProc process;                     // accumulating process (obsolete, keep valid)
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;

    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;                             // audio input channels
    VstInt32 numOutputs;                            // audio output channels

    VstInt32 flags;                                 // VstAEffectFlags

    VstIntPtr resvd1;                               // reserved for the host, set to 0
    VstIntPtr resvd2;                               // reserved for the host, set to 0

    VstInt32 initialDelay;                          // latency in samples
    VstInt32 realQualities;                         // unused, 0
    VstInt32 offQualities;                          // unused, 0
    float ioRatio;                                  // unused, 1.0

    void* object;                                   // the plug-in's own instance
    void* user;                                     // free for the host

    VstInt32 uniqueID;                              // registered four-character ID
    VstInt32 version;                               // plug-in version

    AEffectProcessProc processReplacing;            // 32-bit replacing process
    AEffectProcessDoubleProc processDoubleReplacing;// 64-bit replacing process

    char future[56];                                // reserved, zero
};

/** AEffect::magic: the characters 'VstP', first character in the most significant byte. */
enum { kEffectMagic = 0x56737450 };

//==============================================================================
/** AEffect::flags. */
enum VstAEffectFlags
{
    effFlagsHasEditor          = 1 << 0,
    effFlagsHasClip            = 1 << 1,   // obsolete
    effFlagsHasVu              = 1 << 2,   // obsolete
    effFlagsCanMono            = 1 << 3,   // obsolete
    effFlagsCanReplacing       = 1 << 4,   // processReplacing is valid (mandatory)
    effFlagsProgramChunks      = 1 << 5,   // state goes through effGetChunk / effSetChunk
    effFlagsIsSynth            = 1 << 8,
    effFlagsNoSoundInStop      = 1 << 9,
    effFlagsExtIsAsync         = 1 << 10,  // obsolete
    effFlagsExtHasBuffer       = 1 << 11,  // obsolete
    effFlagsCanDoubleReplacing = 1 << 12   // processDoubleReplacing is valid
};

//==============================================================================
/** Host -> plug-in opcodes of the 1.0 interface. */
enum AEffectOpcodes
{
    effOpen = 0,            // after construction
    effClose,               // 1: the plug-in deletes itself
    effSetProgram,          // 2: value = program
    effGetProgram,          // 3: returns current program
    effSetProgramName,      // 4: ptr = char[kVstMaxProgNameLen]
    effGetProgramName,      // 5: ptr = char[kVstMaxProgNameLen]
    effGetParamLabel,       // 6: index, ptr = char[kVstMaxParamStrLen]
    effGetParamDisplay,     // 7: index, ptr = char[kVstMaxParamStrLen]
    effGetParamName,        // 8: index, ptr = char[kVstMaxParamStrLen]
    effGetVu,               // 9: obsolete
    effSetSampleRate,       // 10: opt = sample rate
    effSetBlockSize,        // 11: value = maximum block size
    effMainsChanged,        // 12: value = 0 suspend, 1 resume
    effEditGetRect,         // 13: ptr = ERect** to fill
    effEditOpen,            // 14: ptr = native parent window
    effEditClose,           // 15
    effEditDraw,            // 16: obsolete
    effEditMouse,           // 17: obsolete
    effEditKey,             // 18: obsolete
    effEditIdle,            // 19
    effEditTop,             // 20: obsolete
    effEditSleep,           // 21: obsolete
    effIdentify,            // 22: obsolete, returns 'NvEf'
    effGetChunk,            // 23: index = 0 bank, 1 program; ptr = void** to fill; returns size
    effSetChunk,            // 24: index as above, value = size, ptr = data

    effNumOpcodes
};

/** Host -> plug-in opcodes added by 2.x. They continue the numbering of AEffectOpcodes. */
enum AEffectXOpcodes
{
    effProcessEvents = effSetChunk + 1, // 25: ptr = VstEvents*
    effCanBeAutomated,                  // 26: index
    effString2Parameter,                // 27: index, ptr = text
    effGetNumProgramCategories,         // 28: obsolete
    effGetProgramNameIndexed,           // 29: index, ptr = char[kVstMaxProgNameLen]
    effCopyProgram,                     // 30: obsolete
    effConnectInput,                    // 31: obsolete
    effConnectOutput,                   // 32: obsolete
    effGetInputProperties,              // 33: index, ptr = VstPinProperties*
    effGetOutputProperties,             // 34: index, ptr = VstPinProperties*
    effGetPlugCategory,                 // 35: returns VstPlugCategory
    effGetCurrentPosition,              // 36: obsolete
    effGetDestinationBuffer,            // 37: obsolete
    effOfflineNotify,                   // 38
    effOfflinePrepare,                  // 39
    effOfflineRun,                      // 40
    effProcessVarIo,                    // 41: ptr = VstVariableIo*
    effSetSpeakerArrangement,           // 42: value = input VstSpeakerArrangement*, ptr = output
    effSetBlockSizeAndSampleRate,       // 43: obsolete
    effSetBypass,                       // 44: value = 1 bypass on, 0 off
    effGetEffectName,                   // 45: ptr = char[kVstMaxEffectNameLen]
    effGetErrorText,                    // 46: obsolete
    effGetVendorString,                 // 47: ptr = char[kVstMaxVendorStrLen]
    effGetProductString,                // 48: ptr = char[kVstMaxProductStrLen]
    effGetVendorVersion,                // 49: returns vendor version
    effVendorSpecific,                  // 50
    effCanDo,                           // 51: ptr = text; returns 1 yes, -1 no, 0 unknown
    effGetTailSize,                     // 52: returns tail in samples (1 = none, 0 = default)
    effIdle,                            // 53: obsolete
    effGetIcon,                         // 54: obsolete
    effSetViewPosition,                 // 55: obsolete
    effGetParameterProperties,          // 56: index, ptr = VstParameterProperties*
    effKeysRequired,                    // 57: obsolete; returns 1 when the editor needs keys
    effGetVstVersion,                   // 58: returns kVstVersion
    effEditKeyDown,                     // 59: index = character, value = virtual key, opt = modifiers
    effEditKeyUp,                       // 60: as effEditKeyDown
    effSetEditKnobMode,                 // 61: value = knob mode
    effGetMidiProgramName,              // 62: index = channel, ptr = MidiProgramName*
    effGetCurrentMidiProgram,           // 63: index = channel, ptr = MidiProgramName*
    effGetMidiProgramCategory,          // 64: index = channel, ptr = MidiProgramCategory*
    effHasMidiProgramsChanged,          // 65: index = channel
    effGetMidiKeyName,                  // 66: index = channel, ptr = MidiKeyName*
    effBeginSetProgram,                 // 67
    effEndSetProgram,                   // 68
    effGetSpeakerArrangement,           // 69: value = VstSpeakerArrangement** in, ptr = ** out
    effShellGetNextPlugin,              // 70: ptr = char[kVstMaxProductStrLen]; returns next ID
    effStartProcess,                    // 71
    effStopProcess,                     // 72
    effSetTotalSampleToProcess,         // 73: value = samples (offline)
    effSetPanLaw,                       // 74: value = VstPanLawType, opt = gain
    effBeginLoadBank,                   // 75: ptr = VstPatchChunkInfo*
    effBeginLoadProgram,                // 76: ptr = VstPatchChunkInfo*
    effSetProcessPrecision,             // 77: value = VstProcessPrecision
    effGetNumMidiInputChannels,         // 78
    effGetNumMidiOutputChannels         // 79
};

//==============================================================================
/** Plug-in -> host opcodes of the 1.0 interface. */
enum AudioMasterOpcodes
{
    audioMasterAutomate = 0,    // index = parameter, opt = value
    audioMasterVersion,         // 1: returns the host's interface version
    audioMasterCurrentId,       // 2: returns the unique ID being loaded from a shell
    audioMasterIdle,            // 3
    audioMasterPinConnected     // 4: obsolete
};

/** Plug-in -> host opcodes added by 2.x. Number 5 is unused. */
enum AudioMasterOpcodesX
{
    audioMasterWantMidi = audioMasterPinConnected + 2, // 6: obsolete
    audioMasterGetTime,                         // 7: value = VstTimeInfoFlags wanted; returns VstTimeInfo*
    audioMasterProcessEvents,                   // 8: ptr = VstEvents*
    audioMasterSetTime,                         // 9: obsolete
    audioMasterTempoAt,                         // 10: obsolete
    audioMasterGetNumAutomatableParameters,     // 11: obsolete
    audioMasterGetParameterQuantization,        // 12: obsolete
    audioMasterIOChanged,                       // 13: channels, latency or initial delay changed
    audioMasterNeedIdle,                        // 14: obsolete
    audioMasterSizeWindow,                      // 15: index = width, value = height
    audioMasterGetSampleRate,                   // 16
    audioMasterGetBlockSize,                    // 17
    audioMasterGetInputLatency,                 // 18
    audioMasterGetOutputLatency,                // 19
    audioMasterGetPreviousPlug,                 // 20: obsolete
    audioMasterGetNextPlug,                     // 21: obsolete
    audioMasterWillReplaceOrAccumulate,         // 22: obsolete
    audioMasterGetCurrentProcessLevel,          // 23: returns VstProcessLevels
    audioMasterGetAutomationState,              // 24: returns VstAutomationStates
    audioMasterOfflineStart,                    // 25
    audioMasterOfflineRead,                     // 26
    audioMasterOfflineWrite,                    // 27
    audioMasterOfflineGetCurrentPass,           // 28
    audioMasterOfflineGetCurrentMetaPass,       // 29
    audioMasterSetOutputSampleRate,             // 30: obsolete
    audioMasterGetOutputSpeakerArrangement,     // 31: obsolete
    audioMasterGetVendorString,                 // 32: ptr = char[kVstMaxVendorStrLen]
    audioMasterGetProductString,                // 33: ptr = char[kVstMaxProductStrLen]
    audioMasterGetVendorVersion,                // 34
    audioMasterVendorSpecific,                  // 35
    audioMasterSetIcon,                         // 36: obsolete
    audioMasterCanDo,                           // 37: ptr = text; returns 1 yes, -1 no, 0 unknown
    audioMasterGetLanguage,                     // 38: returns VstHostLanguage
    audioMasterOpenWindow,                      // 39: obsolete
    audioMasterCloseWindow,                     // 40: obsolete
    audioMasterGetDirectory,                    // 41: returns the plug-in's folder
    audioMasterUpdateDisplay,                   // 42: names or values changed, refresh
    audioMasterBeginEdit,                       // 43: index = parameter, gesture starts
    audioMasterEndEdit,                         // 44: index = parameter, gesture ends
    audioMasterOpenFileSelector,                // 45: ptr = VstFileSelect*
    audioMasterCloseFileSelector,               // 46: ptr = VstFileSelect*
    audioMasterEditFile,                        // 47: obsolete
    audioMasterGetChunkFile,                    // 48: obsolete
    audioMasterGetInputSpeakerArrangement       // 49: obsolete
};

//==============================================================================
/** Lengths of the text buffers exchanged through the 1.0 opcodes, terminator included. */
enum VstStringConstants
{
    kVstMaxProgNameLen   = 24,
    kVstMaxParamStrLen   = 8,
    kVstMaxVendorStrLen  = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32
};

//==============================================================================
/** Editor rectangle, in pixels, returned through effEditGetRect. */
struct ERect
{
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

#if defined (_MSC_VER) || defined (__GNUC__) || defined (__clang__)
 #pragma pack(pop)
#endif

#endif // QUILLET_VST2_AEFFECT_H
