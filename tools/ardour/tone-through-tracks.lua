-- Plays a tone through MV Quillet on Ardour tracks, headless, and tells what came out.
--
-- ardour7-lua tone-through-tracks.lua SESSION_FOLDER SEMITONES SECONDS TRACK...
--   TRACK is FORMAT:CHANNELS:STRICT[:PAN], FORMAT vst3 or vst2, CHANNELS 1 (mono track) or 2
--   (stereo), STRICT 1 for strict I/O (Ardour's default for tracks made in its window) or 0, and
--   PAN the plug-in's Pan (-100..100, 0 when left out; the track's name then ends in "-pan<PAN>").
--
-- Needs the Dummy backend, the plug-ins in the scanners' cache (see ardour-tone-check.sh) and the
-- capture processor "Quillet Test Capture" (quillet-test-capture.lua) in Ardour's script folder.
-- Each track runs Ardour's sine generator (440 Hz, -12 dBFS), the plug-in (the semitones given,
-- mix 100 %) and the capture, which keeps the plug-in's output. After SECONDS of running, prints
-- for each track:
--   TRACK <name> in=<n> out=<n> natural_in=<n> natural_out=<n> latency=<samples>
--   CHANNEL <name> <channel> peak=<x> a440=<x> a880=<x> a220=<x>
-- (the insert's configured and natural channel counts, and the amplitudes at 440, 880 and 220 Hz
-- over the last two seconds), then
--   AMBIGUOUS none | <port>(<min>..<max>) ...
-- the connected output ports whose playback latency is ambiguous: what Ardour's "No Align" alert
-- (on its Feedback button) reports.

local dir, semitones, seconds = arg[1], tonumber (arg[2]), tonumber (arg[3])
local rate = 48000

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_device_name ("Silence")
assert (create_session (dir, "tone", rate), "cannot create a session in " .. dir)

local kinds = { vst3 = ARDOUR.PluginType.VST3, vst2 = ARDOUR.PluginType.LXVST }

local function insert (track, name, kind, index)
	local p = ARDOUR.LuaAPI.new_plugin (Session, name, kind, "")
	assert (not p:isnil (), "no plug-in " .. name)
	assert (track:add_processor_by_index (p, index, nil, true) == 0, "cannot insert " .. name)
	return p
end

-- Sets a parameter by its name to a value within lo..hi, through the plug-in's own range.
local function setByName (proc, label, value, lo, hi)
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

local tracks = {}
for k = 4, #arg do
	local format, channels, strict, pan = arg[k]:match ("^(%w+):(%d):(%d):?(-?%d*)$")
	assert (kinds[format], "bad track " .. arg[k])
	local name = string.format ("%s-%s%s%s", format, channels == "1" and "mono" or "stereo", strict == "1" and "-strict" or "",
	                            pan ~= "" and "-pan" .. pan or "")
	local track = Session:new_audio_track (tonumber (channels), 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, true, false):front ()
	track:set_strict_io (strict == "1")

	local generator = insert (track, "SinGen", ARDOUR.PluginType.Lua, 0)
	ARDOUR.LuaAPI.set_processor_param (generator, 0, 440)
	ARDOUR.LuaAPI.set_processor_param (generator, 1, -12)
	local fx = insert (track, "MV Quillet", kinds[format], 1)
	setByName (fx, "Semitones", semitones, -12, 12)
	setByName (fx, "Mix", 100, 0, 100)
	if pan ~= "" then setByName (fx, "Pan", tonumber (pan), -100, 100) end
	local capture = insert (track, "Quillet Test Capture", ARDOUR.PluginType.Lua, 2)
	tracks[#tracks + 1] = { name = track:name (), fx = fx, capture = capture }
end

sleep (seconds)

-- The amplitude of the component at hz in a Hann-windowed stretch, by a running rotation.
local function amplitude (data, base, length, start, hz)
	local re, im = 0, 0
	local c, s = math.cos (2 * math.pi * hz / rate), -math.sin (2 * math.pi * hz / rate)
	local rc, rs = 1, 0
	for k = 0, length - 1 do
		local x = data[base + 1 + (start + k) % length] * (0.5 - 0.5 * math.cos (2 * math.pi * k / (length - 1)))
		re, im = re + x * rc, im + x * rs
		rc, rs = rc * c - rs * s, rc * s + rs * c
	end
	return 4 * math.sqrt (re * re + im * im) / length
end

for _, t in ipairs (tracks) do
	local pi = t.fx:to_insert ()
	print (string.format ("TRACK %s in=%d out=%d natural_in=%d natural_out=%d latency=%d", t.name,
		pi:input_streams ():n_audio (), pi:output_streams ():n_audio (),
		pi:natural_input_streams ():n_audio (), pi:natural_output_streams ():n_audio (), t.fx:signal_latency ()))

	local shmem = t.capture:to_insert ():plugin (0):to_luaproc ():shmem ()
	local cfg = shmem:to_int (0):array ()
	local position, channels, length = cfg[1], cfg[2], cfg[3]
	local data = shmem:to_float (4):array ()
	for c = 0, channels - 1 do
		local peak = 0
		for k = 1, length do peak = math.max (peak, math.abs (data[c * length + k])) end
		print (string.format ("CHANNEL %s %d peak=%.5f a440=%.5f a880=%.5f a220=%.5f", t.name, c, peak,
			amplitude (data, c * length, length, position, 440), amplitude (data, c * length, length, position, 880),
			amplitude (data, c * length, length, position, 220)))
	end
end

-- Ardour's own test (PortManager::check_for_ambiguous_latency) takes every connected output port
-- and the playback latency range of what it connects to; not bound to Lua, so done here for the
-- routes' outputs.
local ambiguous = {}
for r in Session:get_routes ():iter () do
	local io = r:output ()
	for i = 0, io:n_ports ():n_audio () - 1 do
		local p = io:audio (i)
		if p:connected () then
			local range = p:get_connected_latency_range (ARDOUR.LatencyRange (), true)[1]
			if range.min < range.max then
				ambiguous[#ambiguous + 1] = string.format ("%s(%d..%d)", p:name (), range.min, range.max)
			end
		end
	end
end
print ("AMBIGUOUS " .. (#ambiguous == 0 and "none" or table.concat (ambiguous, " ")))

close_session ()
