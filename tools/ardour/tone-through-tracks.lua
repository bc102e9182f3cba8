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

local S = dofile (debug.getinfo (1, "S").source:sub (2):match ("(.*/)") .. "quillet-session.lua")
local dir, semitones, seconds = arg[1], tonumber (arg[2]), tonumber (arg[3])
local rate = S.rate

S.createSession (dir, "tone")

local tracks = {}
for k = 4, #arg do
	tracks[#tracks + 1] = S.toneTrack (arg[k], semitones)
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

	local position, channels, length, data = S.ring (t.capture)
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
