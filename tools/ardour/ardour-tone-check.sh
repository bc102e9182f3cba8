#!/bin/sh
# A tone through the built plug-ins in Ardour 7.3, headless (ardour7-lua, Dummy backend), on a mono
# and a stereo track in both formats, mono with and without strict I/O, and panned fully right on a
# stereo track in both formats and on a strict mono track in VST 3 (Ardour runs the VST 2.4 as
# stereo on a mono track and keeps its left output: the plug-in is never told the track is mono).
#
#   tools/ardour/ardour-tone-check.sh [ARTEFACTS_FOLDER] [SEMITONES] [SECONDS]
#
# ARTEFACTS_FOLDER is the plug-in target's artefacts folder, the one holding VST3/ and VST/
# (default: build/plugin/MVQuillet_artefacts/Release). Prints what tone-through-tracks.lua prints.
# Everything happens under a temporary HOME, removed at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
artefacts=${1:-$here/../../build/plugin/MVQuillet_artefacts/Release}
semitones=${2:-12}
seconds=${3:-3}

. "$here/ardour-home.sh"
prepare_ardour_home "$artefacts"

HOME=$home LXVST_PATH=$home/lxvst timeout 180 ardour7-lua "$here/tone-through-tracks.lua" "$home/session" \
    "$semitones" "$seconds" vst3:1:1 vst2:1:1 vst3:1:0 vst2:1:0 vst3:2:1 vst2:2:1 \
    vst3:1:1:100 vst3:2:1:100 vst2:2:1:100 2>&1 \
    | grep -E '^(TRACK|CHANNEL|AMBIGUOUS|Error)'
