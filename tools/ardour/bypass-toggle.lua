-- Switches MV Quillet off and on while a tone plays through it on Ardour tracks, headless, with
-- the processor's enable (what the LED in the mixer strip does), and tells how large the output's
-- steps from one sample to the next were.
--
-- ardour7-lua bypass-toggle.lua SESSION_FOLDER SEMITONES ROUNDS TRACK...
--   TRACK as for tone-through-tracks.lua (FORMAT:CHANNELS:STRICT).
--
-- After the tone has settled, takes the largest step of the steady processed output over half a
-- second, then switches every plug-in off for 0.4 s and on for 0.5 s, ROUNDS times, and prints
-- for each track (channel 0):
--   TOGGLE <name> steady=<x> worst=<x> rounds=<n>
-- worst being the largest step from the first switch on. The capture's ring is read as it fills.
local S = dofile (debug.getinfo (1, "S").source:sub (2):match ("(.*/)") .. "quillet-session.lua")
local dir, semitones, rounds = arg[1], tonumber (arg[2]), tonumber (arg[3])

S.createSession (dir, "toggle")

local tracks = {}
for k = 4, #arg do
	local t = S.toneTrack (arg[k], semitones)
	t.read, t.steady, t.worst = nil, 0, 0
	tracks[#tracks + 1] = t
end

-- Reads what the captures wrote since the last read; the steps count towards `into`.
local function scan (into)
	for _, t in ipairs (tracks) do
		local position, _, length, data = S.ring (t.capture)
		local k = t.read or position
		while k ~= position do
			local x = data[k + 1]
			if t.previous and into then
				t[into] = math.max (t[into], math.abs (x - t.previous))
			end
			t.previous = x
			k = (k + 1) % length
		end
		t.read = position
	end
end

-- Sleeps for a while, reading the captures every 0.1 s (well within their two-second rings).
local function wait (seconds, into)
	for _ = 1, math.floor (seconds * 10 + 0.5) do
		sleep (0.1)
		scan (into)
	end
end

local function enable (on)
	scan ("worst")
	for _, t in ipairs (tracks) do
		t.fx:to_insert ():enable (on)
	end
end

wait (2.5, nil)
wait (0.5, "steady")
for _ = 1, rounds do
	enable (false)
	wait (0.4, "worst")
	enable (true)
	wait (0.5, "worst")
end

for _, t in ipairs (tracks) do
	print (string.format ("TOGGLE %s steady=%.5f worst=%.5f rounds=%d", t.name, t.steady, t.worst, rounds))
end

close_session ()
