-- An Ardour 7 session, made without a display by ardour7-lua on the
-- None (Dummy) backend, that plays a WAV file of two channels, Input and
-- Next, through one LV2 plug-in of two audio inputs and exports the result,
-- patched as the manual says for a queue whose Next comes from another
-- track:
-- - a mono track "plug-in" that plays the WAV's first channel, with one
--   output, so that no panner stands after the plug-in, to the master
--   bus's left channel;
-- - a mono track "next" that plays the second channel into a send, before
--   its fader, to a sidechain input of the plug-in, which takes the
--   plug-in's second input (Next) in place of the track's one channel;
--   the track's own output goes nowhere;
-- - a third track without the plug-in, that plays the whole WAV, its first
--   channel to the master bus's right channel, which shows what reached
--   the plug-in's first input;
-- - the WAV's channels as each track's one region from time 0, without
--   fades, as an import that embeds the file leaves them (ardour7-lua
--   offers no import call: the regions are written into the saved session,
--   which is loaded again);
-- - the plug-in as the first processor of track "plug-in", its controls
--   set by name;
-- - faders at unity, the denormal model off (Ardour's default flushes
--   subnormal samples to zero on its processing threads), and the export a
--   32-bit float WAV at the session's rate without dither or normalising,
--   of the WAV's length from time 0: the master bus, whose left channel is
--   the track's output;
-- - three exports, into OUT_DIR/1/, 2/ and 3/: the second after the
--   session was saved, closed and opened again, the third after a save
--   under a new snapshot name and the opening of that snapshot.
--   ardour7-lua ardour_session.lua SESSION_DIR WAV PLUGIN_URI PRESET_ID OUT_DIR [NAME=VALUE]...
local session_dir, wav, uri, preset_id, out_dir = table.unpack(arg, 1, 5)
assert(session_dir and wav and uri and preset_id and out_dir,
  "usage: ardour_session.lua SESSION_DIR WAV PLUGIN_URI PRESET_ID OUT_DIR [NAME=VALUE]...")
local controls = {}
for i = 6, #arg do
  local name, value = arg[i]:match("^(.-)=(.*)$")
  controls[#controls + 1] = { name = name, value = tonumber(value) }
end
local name = "hosts"

-- The session runs at 48000 Hz: on the dummy backend, Ardour 7.3 was seen
-- to play silence at 8000 Hz. A WAV of another rate is played from a copy
-- whose fmt chunk says 48000 Hz, sample for sample as it is (the plug-ins
-- tested here do not look at the rate).
local rate = 48000
local function at_session_rate(path, copy)
  local file = assert(io.open(path, "rb"))
  local bytes = file:read("a")
  file:close()
  assert(bytes:sub(1, 4) == "RIFF" and bytes:sub(9, 12) == "WAVE", path .. " is not a WAV file")
  local at = 13
  while bytes:sub(at, at + 3) ~= "fmt " do
    assert(at + 8 <= #bytes, path .. " has no fmt chunk")
    local size = string.unpack("<I4", bytes, at + 4)
    at = at + 8 + size + size % 2
  end
  local file_rate, _, block_align = string.unpack("<I4I4I2", bytes, at + 12)
  if file_rate == rate then
    return path, file_rate
  end
  bytes = bytes:sub(1, at + 11) .. string.pack("<I4I4", rate, rate * block_align) .. bytes:sub(at + 20)
  file = assert(io.open(copy, "wb"))
  file:write(bytes)
  file:close()
  return copy, file_rate
end
local played, file_rate = at_session_rate(wav, out_dir .. ".input.wav")

local function check(ok, what)
  if not ok then
    print("ardour session: FAIL: " .. what)
    os.exit(1)
  end
  print("ardour session: " .. what)
end

-- Ardour 7.3 may hang or crash closing a session while the engine runs
-- (joining its process threads): the engine stops first, and no object of
-- the session outlives it in Lua.
local session, tracks
local function close()
  session, tracks = nil, nil
  collectgarbage()
  AudioEngine:stop(false)
  close_session()
end

ARDOUR.config():set_denormal_model(ARDOUR.DenormalModel.DenormalNone)
check(AudioEngine:set_backend("None (Dummy)", "", "") ~= nil, "backend None (Dummy)")
check(AudioEngine:start(false) == 0, "engine started")

session = create_session(session_dir, name, rate)
check(session ~= nil, "session made at " .. rate .. " Hz")
if played ~= wav then
  print("ardour session: " .. wav .. " is at " .. file_rate .. " Hz: played from a copy said to be at " .. rate .. " Hz")
end
local channels, frames = 0, 0
for readable in ARDOUR.Readable.load(session, played):iter() do
  channels = channels + 1
  frames = readable:readable_length()
end
check(channels > 0 and frames > 0, wav .. ": " .. channels .. " channels of " .. frames .. " frames")
check(channels >= 2, "the WAV holds Input and Next")
-- By track: its inputs and the WAV's channels its region plays.
local layout = {
  { name = "plug-in", channels = { 0 } },
  { name = "next", channels = { 1 } },
  { name = "input", channels = {} },
}
for c = 0, channels - 1 do
  table.insert(layout[3].channels, c)
end
for _, track in ipairs(layout) do
  tracks = session:new_audio_track(#track.channels, 1, nil, 1, track.name,
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  check(tracks:size() == 1, "track " .. track.name .. " with " .. #track.channels .. " inputs")
end
session:save_state("", false, false, false, false, false)
close()

-- The regions: one source per channel of the file, embedded where it is.
-- Ardour 7 counts time in superclock ticks, 282240000 a second.
local ticks = frames * (282240000 // rate)
local file = io.open(session_dir .. "/" .. name .. ".ardour")
local xml = file:read("a")
file:close()
local sources = {}
for c = 0, channels - 1 do
  sources[#sources + 1] = string.format(
    '<Source name="%s" type="audio" flags="" id="%d" captured-for="" take-id="" channel="%d" origin="" gain="1"/>',
    played, 900001 + c, c)
end
-- A region of the WAV's channels `list` (numbers from 0), with the id given.
local function region(id, list)
  local source_ids = {}
  for k, c in ipairs(list) do
    source_ids[k] = string.format('source-%d="%d" master-source-%d="%d"', k - 1, 900001 + c, k - 1, 900001 + c)
  end
  return string.format(
  '<Region name="input" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="0"' ..
  ' import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0"' ..
  ' position-locked="0" valid-transients="0" start="a0" length="a%d@a0" position="a0" sync-position="a0"' ..
  ' ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0"' ..
  ' envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0"' ..
  ' scale-amplitude="1" id="%d" type="audio" first-edit="nothing" %s channels="%d"/>',
  ticks, id, table.concat(source_ids, " "), #list)
end
local replaced
xml, replaced = xml:gsub("<Sources/>", "<Sources>\n" .. table.concat(sources, "\n") .. "\n</Sources>", 1)
check(replaced == 1, "sources written into the session")
for k, track in ipairs(layout) do
  xml, replaced = xml:gsub('(<Playlist id="%d+" name="' .. track.name:gsub("%-", "%%-") .. '"[^>]-)/>',
    "%1>\n" .. region(900100 + k, track.channels) .. "\n</Playlist>", 1)
  check(replaced == 1, "region written into the playlist of track " .. track.name)
end
file = io.open(session_dir .. "/" .. name .. ".ardour", "w")
file:write(xml)
file:close()

check(AudioEngine:set_sample_rate(rate) == 0 and AudioEngine:start(false) == 0, "engine started again at " .. rate .. " Hz")
session = load_session(session_dir, name)
check(session ~= nil, "session loaded again")
local route = session:route_by_name("plug-in")
for _, track in ipairs(layout) do
  check(session:route_by_name(track.name):to_track():playlist():n_regions() == 1,
    "track " .. track.name .. " holds its region")
end

local processor = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
check(not processor:isnil(), "plug-in " .. uri .. " found")
check(route:add_processor_by_index(processor, 0, nil, true) == 0, "plug-in inserted before the fader")
-- The manual's patching for Next from another track: on a mono track
-- Ardour feeds its one channel to both Input and Next; a sidechain input on
-- the plug-in takes Next instead, from a send of the track "next".
local insert = processor:to_insert()
check(route:add_sidechain(processor), "a sidechain input on the plug-in")
check(insert:sidechain_input():n_ports():n_audio() == 1, "the sidechain of one channel")
local pins = ARDOUR.ChanMapping()
pins:set(ARDOUR.DataType("audio"), 0, 0)
pins:set(ARDOUR.DataType("audio"), 1, 1)
insert:set_input_map(0, pins)
local next_route = session:route_by_name("next")
local send = ARDOUR.LuaAPI.new_send(session, next_route, next_route:amp())
check(not send:isnil(), "a send on the track next, before its fader")
check(send:to_send():output():nth(0):connect(insert:sidechain_input():nth(0):name()) == 0 and
  next_route:output():disconnect_all(nil) == 0,
  "the send to the plug-in's sidechain, the track next to nothing else")
check(send:to_send():gain_control():get_value() == 1, "the send at unity")
send, next_route, insert = nil, nil, nil
local plugin = processor:to_insert():plugin(0)
for _, control in ipairs(controls) do
  -- Ardour numbers the control ports, inputs and outputs, in port order.
  local number, found = 0, nil
  for port = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(port) then
      if plugin:parameter_label(port) == control.name then
        found = number
      end
      number = number + 1
    end
  end
  check(found ~= nil and ARDOUR.LuaAPI.set_processor_param(processor, found, control.value),
    "control " .. control.name .. " set to " .. control.value)
end
-- Ardour gives a track as many outputs as inputs, whatever it is asked:
-- the ones after the first go, so that the plug-in's one channel reaches
-- the master bus unpanned.
while route:output():n_ports():n_audio() > 1 do
  local last = route:output():nth(route:output():n_ports():n_audio() - 1)
  check(route:output():remove_port(last, nil) == 0, "the track's output " .. last:name() .. " removed")
end
check(route:n_outputs():n_audio() == 1, "the track's output: one channel, so no panner")
-- Connected again by hand: left to Ardour after the port's removal, the
-- export was silent in about one run of ten, though the plug-in's output
-- was right.
check(route:output():disconnect_all(nil) == 0 and
  route:output():connect(route:output():nth(0), session:master_out():input():nth(0):name(), nil) == 0,
  "the track's output to the master bus's left channel")
-- The input track's first channel alone, unpanned, to the master's right.
local input = session:route_by_name("input")
check(input:panner_shell():set_bypassed(true) == nil and input:output():disconnect_all(nil) == 0 and
  input:output():connect(input:output():nth(0), session:master_out():input():nth(1):name(), nil) == 0,
  "the input track's first output to the master bus's right channel, its panner bypassed")
input = nil
check(route:amp():gain_control():get_value() == 1 and session:master_out():amp():gain_control():get_value() == 1,
  "the track's and the master's faders at unity")

plugin, processor, route = nil, nil, nil

-- The master bus from time 0 for the WAV's length, into out_dir/<number>/.
local function export(number)
  local exporter = session:simple_export()
  exporter:set_folder(out_dir .. "/" .. number)
  exporter:set_name("export")
  exporter:set_range(0, frames)
  check(exporter:set_preset(preset_id), "export " .. number .. " preset: 32-bit float WAV, no dither")
  check(exporter:check_outputs(), "the master bus has outputs to export")
  check(exporter:run_export(), "exported " .. number)
end
export(1)

-- Saved, closed and opened again, the plug-in goes on with the queue the
-- export left: each export after it continues the one before, first in the
-- session saved under its own name, then in a snapshot saved under a new
-- one ("save as").
for number, snapshot in ipairs({ name, "saved-as" }) do
  check(session:save_state(snapshot == name and "" or snapshot, false, false, false, false, false) == 0,
    "session saved as " .. snapshot)
  close()
  check(AudioEngine:start(false) == 0, "engine started again")
  session = load_session(session_dir, snapshot)
  check(session ~= nil, "snapshot " .. snapshot .. " opened again")
  export(number + 1)
end
close()
