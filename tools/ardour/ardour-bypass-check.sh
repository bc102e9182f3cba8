#!/bin/sh
# The built plug-ins switched off and on with the processor's enable while a tone plays, in
# Ardour 7.3, headless (ardour7-lua, Dummy backend), on a mono track with strict I/O in each format.
#
#   tools/ardour/ardour-bypass-check.sh [ARTEFACTS_FOLDER] [SEMITONES] [ROUNDS]
#
# ARTEFACTS_FOLDER as for ardour-tone-check.sh. Prints what bypass-toggle.lua prints.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
artefacts=${1:-$here/../../build/plugin/MVQuillet_artefacts/Release}
semitones=${2:-12}
rounds=${3:-3}

. "$here/ardour-home.sh"
prepare_ardour_home "$artefacts"

HOME=$home LXVST_PATH=$home/lxvst timeout 180 ardour7-lua "$here/bypass-toggle.lua" "$home/session" \
    "$semitones" "$rounds" vst3:1:1 vst2:1:1 2>&1 \
    | grep -E '^(TOGGLE|Error)'
