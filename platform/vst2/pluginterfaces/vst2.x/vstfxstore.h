/*
    VST 2.4 program and bank files (.fxp, .fxb) and the chunk records hosts store for a plug-in.

    Every record starts with the chunk magic 'CcnK' and the size of what follows the size field.
    All integers are stored big-endian and floats as big-endian IEEE 754 values; a reader swaps
    them on little-endian machines. The trailing union of each record is variable-length: the
    declared one-element arrays stand for numParams floats, numPrograms programs or a chunk of
    data.size bytes.

    Sizes: fxProgram 64 (its union starts at 56), fxBank 220 (its union starts at 156, so a bank
    chunk's data begins at byte 160).

    Like aeffect.h, this header includes nothing from the system and may be included inside a
    namespace.
*/

#ifndef QUILLET_VST2_VSTFXSTORE_H
#define QUILLET_VST2_VSTFXSTORE_H

#include "aeffect.h"

#if defined (_MSC_VER) || defined (__GNUC__) || defined (__clang__)
 #pragma pack(push, 8)
#endif

//==============================================================================
/** Magic values of the records, as four-character constants (first character in the most
    significant byte, which is the first byte on disk). */
enum VstFxStoreMagic
{
    cMagic           = 0x43636E4B, // 'CcnK': every record
    fMagic           = 0x4678436B, // 'FxCk': program of parameter values
    bankMagic        = 0x4678426B, // 'FxBk': bank of parameter-value programs
    chunkGlobalMagic = 0x46784368, // 'FxCh': obsolete
    chunkPresetMagic = 0x46504368, // 'FPCh': program stored as an opaque chunk
    chunkBankMagic   = 0x46424368  // 'FBCh': bank stored as an opaque chunk
};

//==============================================================================
/** One program: a .fxp file, or one element of a bank of parameter-value programs. */
struct fxProgram
{
    VstInt32 chunkMagic;        // cMagic
    VstInt32 byteSize;          // size of the record after this field
    VstInt32 fxMagic;           // fMagic or chunkPresetMagic

    VstInt32 version;           // format version: 1
    VstInt32 fxID;              // the plug-in's unique ID
    VstInt32 fxVersion;         // the plug-in's version

    VstInt32 numParams;
    char prgName[28];           // zero-terminated

    union
    {
        float params[1];        // fMagic: numParams values, 0..1
        struct
        {
            VstInt32 size;      // chunkPresetMagic: chunk size in bytes
            char chunk[1];      // chunk data
        } data;
    } content;
};

/** A bank: a .fxb file, or the state record a host keeps for a plug-in. */
struct fxBank
{
    VstInt32 chunkMagic;        // cMagic
    VstInt32 byteSize;          // size of the record after this field
    VstInt32 fxMagic;           // bankMagic or chunkBankMagic

    VstInt32 version;           // format version: 1, or 2 with currentProgram
    VstInt32 fxID;              // the plug-in's unique ID
    VstInt32 fxVersion;         // the plug-in's version

    VstInt32 numPrograms;
    VstInt32 currentProgram;    // version 2 only
    char future[124];           // zero

    union
    {
        fxProgram programs[1];  // bankMagic: numPrograms programs
        struct
        {
            VstInt32 size;      // chunkBankMagic: chunk size in bytes
            char chunk[1];      // chunk data
        } data;
    } content;
};

#if defined (_MSC_VER) || defined (__GNUC__) || defined (__clang__)
 #pragma pack(pop)
#endif

#endif // QUILLET_VST2_VSTFXSTORE_H
