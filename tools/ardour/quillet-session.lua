-- Shared by the Ardour session scripts here (loaded with dofile): a session on the Dummy backend
-- and tracks that play a tone through MV Quillet into the capture processor.
local S = {}

S.rate = 48000
S.kinds = { vst3 = ARDOUR.PluginType.VST3, vst2 = ARDOUR.PluginType.LXVST }

function S.createSession (dir, name)
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (backend, "no Dummy backend")
	backend:set_device_name ("Silence")
	assert (create_session (dir, name, S.rate), "cannot create a session in " .. dir)
end

function S.insert (track, name, kind, index)
	local p = ARDOUR.LuaAPI.new_plugin (Session, name, kind, "")
	assert (not p:isnil (), "no plug-in " .. name)
	assert (track:add_processor_by_index (p, index, nil, true) == 0, "cannot insert " .. name)
	return p
end

-- Sets a parameter by its name to a value within lo..hi, through the plug-in's own range.
function S.setByName (proc, label, value, lo, hi)
	local plug = proc:to_insert ():plugin (0)
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_input (i) and plug:parameter_label (i) == label then
			local _, d = plug:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
			local v = d[2].lower + (value - lo) / (hi - lo) * (d[2].upper - d[2].lower)
			ARDOUR.LuaAPI.set_processor_param (proc, i, v)
			return
		end
	end
	error ("no parameter " .. label)
end

-- A track for TRACK = FORMAT:CHANNELS:STRICT[:PAN] (see tone-through-tracks.lua): Ardour's sine
-- generator (440 Hz, -12 dBFS), the plug-in at the semitones given, mix 100 % and the pan given,
-- and the capture.
-- Returns { name, track, fx, capture }.
function S.toneTrack (spec, semitones)
	local format, channels, strict, pan = spec:match ("^(%w+):(%d):(%d):?(-?%d*)$")
	assert (S.kinds[format], "bad track " .. spec)
	local name = string.format ("%s-%s%s%s", format, channels == "1" and "mono" or "stereo", strict == "1" and "-strict" or "",
	                            pan ~= "" and "-pan" .. pan or "")
	local track = Session:new_audio_track (tonumber (channels), 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, true, false):front ()
	track:set_strict_io (strict == "1")

	local generator = S.insert (track, "SinGen", ARDOUR.PluginType.Lua, 0)
	ARDOUR.LuaAPI.set_processor_param (generator, 0, 440)
	ARDOUR.LuaAPI.set_processor_param (generator, 1, -12)
	local fx = S.insert (track, "MV Quillet", S.kinds[format], 1)
	S.setByName (fx, "Semitones", semitones, -12, 12)
	S.setByName (fx, "Mix", 100, 0, 100)
	if pan ~= "" then S.setByName (fx, "Pan", tonumber (pan), -100, 100) end
	local capture = S.insert (track, "Quillet Test Capture", ARDOUR.PluginType.Lua, 2)
	return { name = track:name (), track = track, fx = fx, capture = capture }
end

-- The capture's ring: write position, channel count, length and the samples (channel c's sample
-- k at data[c * length + k + 1]).
function S.ring (capture)
	local shmem = capture:to_insert ():plugin (0):to_luaproc ():shmem ()
	local cfg = shmem:to_int (0):array ()
	return cfg[1], cfg[2], cfg[3], shmem:to_float (4):array ()
end

return S
