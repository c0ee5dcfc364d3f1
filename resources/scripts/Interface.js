// Brindle's interface: a three-band equaliser in front of a cabinet and a room, with the
// levels around them. Every control drives one attribute of the module tree and is one of the
// host's parameters; nothing here runs on the audio thread.

Content.makeFrontInterface(720, 400);

// The limiter holds its 1 ms attack as 44 samples of lookahead whatever the sample rate, and
// the convolutions add none: the host compensates these 44.
Engine.setLatencySamples(44);

const var Background = Content.addImage("Background", 0, 0);
Background.set("width", 720);
Background.set("height", 400);
Background.set("fileName", "{PROJECT_FOLDER}Background.png");

const var Logo = Content.addImage("Logo", 24, 18);
Logo.set("width", 160);
Logo.set("height", 40);
Logo.set("fileName", "{PROJECT_FOLDER}Logo.png");

inline function addHeading(name, text, x, y, w)
{
	local l = Content.addLabel(name, x, y);
	l.set("text", text);
	l.set("width", w);
	l.set("height", 24);
	l.set("fontName", "Lato");
	l.set("fontStyle", "Bold");
	l.set("fontSize", 16);
	l.set("textColour", 0xFFE8E2D6);
	l.set("editable", false);
	l.set("alignment", "left");
	return l;
}

// A knob that drives one attribute and is a host parameter.
inline function addControl(name, hostName, x, y, processor, parameter, range)
{
	local k = Content.addKnob(name, x, y);
	k.set("mode", range.mode);
	k.set("min", range.min);
	k.set("max", range.max);
	k.set("stepSize", range.step);
	k.set("middlePosition", range.middle);
	k.set("suffix", range.suffix);
	k.set("defaultValue", range.value);
	k.set("text", range.text);
	k.set("isPluginParameter", true);
	k.set("pluginParameterName", hostName);
	k.set("processorId", processor);
	k.set("parameterId", parameter);
	k.setValue(range.value);
	return k;
}

// A band's switch: on means bypassed, as the network's bypass parameters count.
inline function addBypass(name, hostName, x, y)
{
	local b = Content.addButton(name, x, y);
	b.set("text", "Bypass");
	b.set("width", 96);
	b.set("defaultValue", 0);
	b.set("isPluginParameter", true);
	b.set("pluginParameterName", hostName);
	b.set("processorId", "Equaliser");
	b.set("parameterId", name);
	b.setValue(0);
	return b;
}

inline function frequency(min, max, middle, value)
{
	return { "mode": "Frequency", "min": min, "max": max, "step": 1, "middle": middle, "suffix": " Hz", "value": value, "text": "Frequency" };
}

inline function decibels(min, max, value, text)
{
	return { "mode": "Linear", "min": min, "max": max, "step": 0.1, "middle": (min + max) / 2, "suffix": " dB", "value": value, "text": text };
}

inline function quality(value)
{
	return { "mode": "Linear", "min": 0.3, "max": 9.9, "step": 0.01, "middle": 1.0, "suffix": "", "value": value, "text": "Q" };
}

// The bands, left to right: name, heading, host name prefix, frequency range and defaults.
const var bands = [
	{ "name": "Low", "text": "LOW SHELF", "host": "Low Shelf", "min": 20, "max": 500, "middle": 100, "freq": 100, "q": 0.7 },
	{ "name": "Mid", "text": "PEAK", "host": "Peak", "min": 200, "max": 8000, "middle": 1000, "freq": 1000, "q": 1.0 },
	{ "name": "High", "text": "HIGH SHELF", "host": "High Shelf", "min": 1000, "max": 20000, "middle": 5000, "freq": 8000, "q": 0.7 }
];

// One row of the background per band: its heading, its three knobs and its switch.
inline function addBand(b, y)
{
	addHeading(b.name + "Heading", b.text, 24, y + 26, 120);
	addControl(b.name + "Freq", b.host + " Frequency", 152, y + 14, "Equaliser", b.name + "Freq", frequency(b.min, b.max, b.middle, b.freq));
	addControl(b.name + "Gain", b.host + " Gain", 288, y + 14, "Equaliser", b.name + "Gain", decibels(-18, 18, 0, "Gain"));
	addControl(b.name + "Q", b.host + " Q", 424, y + 14, "Equaliser", b.name + "Q", quality(b.q));
	addBypass(b.name + "Bypass", b.host + " Bypass", 584, y + 24);
}

for (band in bands)
	addBand(band, 72 + bands.indexOf(band) * 82);

addHeading("LevelHeading", "LEVELS", 24, 344, 120);

// The gain modules around the convolutions: the cabinet and the room are fully wet, so their
// levels are these gains.
const var levels = [
	{ "name": "InputGain", "host": "Input Gain", "text": "Input", "min": -24, "max": 24 },
	{ "name": "CabinetLevel", "host": "Cabinet Level", "text": "Cabinet", "min": -24, "max": 12 },
	{ "name": "RoomLevel", "host": "Room Level", "text": "Room", "min": -24, "max": 12 },
	{ "name": "OutputGain", "host": "Output Gain", "text": "Output", "min": -24, "max": 12 }
];

for (level in levels)
	addControl(level.name, level.host, 152 + levels.indexOf(level) * 136, 332, level.name, "Gain", decibels(level.min, level.max, 0, level.text));

function onNoteOn()
{
	
}
 function onNoteOff()
{
	
}
 function onController()
{
	
}
 function onTimer()
{
	
}
 function onControl(number, value)
{
	
}
