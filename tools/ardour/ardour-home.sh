# Sourced by the Ardour checks here: a temporary HOME (removed on exit) holding Ardour's
# configuration, the built plug-ins in the folders Ardour 7.3 reads, their scanners' cache and
# the capture processor. Sets `home` and `libs`; takes the plug-in target's artefacts folder.
prepare_ardour_home() {
	artefacts=$1
	libs=/usr/lib/ardour7
	home=$(mktemp -d)
	trap 'rm -rf "$home"' EXIT
	# Ardour's configuration, scanner cache and scripts all under that HOME, whatever the caller set.
	export XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
	mkdir -p "$home/.vst3" "$home/lxvst" "$home/.config/ardour7/scripts"
	# Kept times: Ardour uses a scanner's cache only when it is newer than the plug-in file.
	cp -Rp "$artefacts/VST3/MV Quillet.vst3" "$home/.vst3/"
	cp -p "$artefacts/VST/MV Quillet.so" "$home/lxvst/"
	cp "$here/quillet-test-capture.lua" "$home/.config/ardour7/scripts/"

	HOME=$home LD_LIBRARY_PATH=$libs timeout 60 "$libs/ardour-vst3-scanner" -f "$home/.vst3/MV Quillet.vst3" >/dev/null 2>&1
	HOME=$home LD_LIBRARY_PATH=$libs timeout 60 "$libs/ardour-vst-scanner" -f "$home/lxvst/MV Quillet.so" >/dev/null 2>&1
}
