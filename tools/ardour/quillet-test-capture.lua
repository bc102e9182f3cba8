ardour {
	["type"]    = "dsp",
	name        = "Quillet Test Capture",
	category    = "Utility",
	license     = "MIT",
	author      = "Marvane",
	description = [[Keeps the last seconds of every channel that passes, for a test to read]]
}

function dsp_ioconfig ()
	return { [1] = { audio_in = -1, audio_out = -1}, }
end

function dsp_init (rate)
	samplerate = rate
	ringsize = 2 * rate
end

function dsp_configure (ins, outs)
	channels = ins:n_audio ()
	self:shmem ():allocate (4 + ringsize * channels)
	self:shmem ():clear ()
	local cfg = self:shmem ():to_int (0):array ()
	cfg[1] = 0          -- write position
	cfg[2] = channels
	cfg[3] = ringsize
	cfg[4] = 0          -- blocks seen
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	local shmem = self:shmem ()
	local cfg = shmem:to_int (0):array ()
	local w = cfg[1]
	for c = 1, channels do
		local ib = in_map:get (ARDOUR.DataType ("audio"), c - 1)
		local ob = out_map:get (ARDOUR.DataType ("audio"), c - 1)
		local base = 4 + ringsize * (c - 1)
		local first = math.min (n_samples, ringsize - w)
		if ib ~= ARDOUR.ChanMapping.Invalid then
			ARDOUR.DSP.copy_vector (shmem:to_float (base + w), bufs:get_audio (ib):data (offset), first)
			if first < n_samples then
				ARDOUR.DSP.copy_vector (shmem:to_float (base), bufs:get_audio (ib):data (offset + first), n_samples - first)
			end
			if ob ~= ARDOUR.ChanMapping.Invalid and ib ~= ob then
				ARDOUR.DSP.copy_vector (bufs:get_audio (ob):data (offset), bufs:get_audio (ib):data (offset), n_samples)
			end
		else
			ARDOUR.DSP.memset (shmem:to_float (base + w), 0, first)
			if first < n_samples then
				ARDOUR.DSP.memset (shmem:to_float (base), 0, n_samples - first)
			end
		end
	end
	cfg[1] = (w + n_samples) % ringsize
	cfg[4] = cfg[4] + 1
end
