// Brindle's interface: a three-band equaliser in front of a cabinet and a room, with the
// levels around them. Every control drives one attribute of the module tree and is one of the
// host's parameters; nothing here runs on the audio thread.

Content.makeFrontInterface(720, 504);

// The limiter holds its 1 ms attack as 44 samples of lookahead whatever the sample rate, and
// the convolutions add none: the host compensates these 44.
Engine.setLatencySamples(44);

const var Background = Content.addImage("Background", 0, 0);
Background.set("width", 720);
Background.set("height", 400);
Background.set("fileName", "{PROJECT_FOLDER}Background.png");

// A panel that only shows what the script draws: kept in no preset, deaf to the mouse.
inline function addDisplayPanel(name, x, y, width, height, tooltip)
{
	local p = Content.addPanel(name, x, y);
	p.set("width", width);
	p.set("height", height);
	p.set("saveInPreset", false);
	p.set("allowCallbacks", "No Callbacks");

	if (tooltip != "")
		p.set("tooltip", tooltip);

	return p;
}

// The product's name, drawn in the embedded Lato in the colours of the curve.
const var Logo = addDisplayPanel("Logo", 24, 18, 160, 40, Engine.getName() + " " + Engine.getVersion());

Logo.setPaintRoutine(function(g)
{
	var w = this.get("width");
	var h = this.get("height");
	g.setColour(0xFF231F1B);
	g.fillRoundedRectangle([0, 0, w, h], 6);
	g.setColour(0xFF5C4E3E);
	g.drawRoundedRectangle([0.5, 0.5, w - 1, h - 1], 6, 1);
	g.setColour(0xFFE0A05A);
	g.fillRoundedRectangle([12, h / 2 - 9, 4, 18], 2);
	g.setColour(0xFFE8E2D6);
	g.setFont("Lato Bold", 24);
	g.drawAlignedText(Engine.getName().toUpperCase(), [24, 0, w - 32, h], "left");
});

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

// The text colours, each at least 4.5:1 against the darkest and the lightest background it
// stands on; dimmed text is for a bypassed band.
const var valueText = 0xFFE8E2D6;
const var dimText = 0xFFA49A8A;
const var lampOn = 0xFFE0A05A;

// What every knob also does, told in its tooltip.
const var knobHints = " (double-click resets it, right-click learns a MIDI controller, Shift with the wheel moves it finely)";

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
	k.set("tooltip", range.tip + knobHints);
	k.set("useUndoManager", true);
	k.set("textColour", valueText);
	k.setValue(range.value);
	return k;
}

// A band's switch says what a click does now: [while in the sound, while bypassed].
const var bypassTips = ["Lit while the band is in the sound: click to bypass it", "The band is bypassed: click to bring it back into the sound"];

// A band's switch: on means bypassed, as the network's bypass parameters count; its lamp is
// lit while the band is in the sound, as the convolutions' lamps are.
inline function addBypass(name, hostName, x, y)
{
	local b = Content.addButton(name, x, y);
	b.set("text", "Active");
	b.set("width", 96);
	b.set("defaultValue", 0);
	b.set("isPluginParameter", true);
	b.set("pluginParameterName", hostName);
	b.set("processorId", "Equaliser");
	b.set("parameterId", name);
	b.set("tooltip", bypassTips[0]);
	b.set("useUndoManager", true);
	b.setValue(0);
	return b;
}

// A convolution's switch: on means it is in the chain, as its "Enabled" connection counts.
inline function addSwitch(name, hostName, text, x, y, processor, tip)
{
	local b = Content.addButton(name, x, y);
	b.set("text", text);
	b.set("width", 88);
	b.set("defaultValue", 1);
	b.set("isPluginParameter", true);
	b.set("pluginParameterName", hostName);
	b.set("processorId", processor);
	b.set("parameterId", "Enabled");
	b.set("tooltip", tip);
	b.set("useUndoManager", true);
	b.setValue(1);
	return b;
}

inline function frequency(min, max, middle, value)
{
	return { "mode": "Frequency", "min": min, "max": max, "step": 1, "middle": middle, "suffix": " Hz", "value": value, "text": "Frequency", "tip": "" };
}

inline function decibels(min, max, value, text)
{
	return { "mode": "Decibel", "min": min, "max": max, "step": 0.1, "middle": (min + max) / 2, "suffix": " dB", "value": value, "text": text, "tip": "" };
}

inline function quality(value)
{
	return { "mode": "Linear", "min": 0.3, "max": 9.9, "step": 0.01, "middle": 1.0, "suffix": "", "value": value, "text": "Q", "tip": "" };
}

// The bands, left to right: name, heading, host name prefix, frequency range and defaults.
const var bands = [
	{ "name": "Low", "text": "LOW SHELF", "host": "Low Shelf", "min": 20, "max": 500, "middle": 100, "freq": 100, "q": 0.7, "tipFreq": "Where the low shelf turns" },
	{ "name": "Mid", "text": "PEAK", "host": "Peak", "min": 200, "max": 8000, "middle": 1000, "freq": 1000, "q": 1.0, "tipFreq": "Centre of the peak" },
	{ "name": "High", "text": "HIGH SHELF", "host": "High Shelf", "min": 1000, "max": 20000, "middle": 5000, "freq": 8000, "q": 0.7, "tipFreq": "Where the high shelf turns" }
];

// One row of the background per band: its heading, its three knobs and its switch.
inline function withTip(range, tip)
{
	range.tip = tip;
	return range;
}

inline function addBand(b, y)
{
	addHeading(b.name + "Heading", b.text, 24, y + 26, 120);
	addControl(b.name + "Freq", b.host + " Frequency", 152, y + 14, "Equaliser", b.name + "Freq", withTip(frequency(b.min, b.max, b.middle, b.freq), b.tipFreq));
	addControl(b.name + "Gain", b.host + " Gain", 288, y + 14, "Equaliser", b.name + "Gain", withTip(decibels(-18, 18, 0, "Gain"), "Boost or cut at the band's frequency"));
	addControl(b.name + "Q", b.host + " Q", 424, y + 14, "Equaliser", b.name + "Q", withTip(quality(b.q), "Width of the band: higher is narrower"));
	addBypass(b.name + "Bypass", b.host + " Bypass", 600, y + 24);
}

for (band in bands)
	addBand(band, 72 + bands.indexOf(band) * 82);

addHeading("LevelHeading", "LEVELS", 24, 344, 120);

// The gain modules around the convolutions: the cabinet and the room are fully wet, so their
// levels are these gains.
const var levels = [
	{ "name": "InputGain", "host": "Input Gain", "text": "Input", "min": -24, "max": 24, "tip": "Level into the equaliser" },
	{ "name": "CabinetLevel", "host": "Cabinet Level", "text": "Cabinet", "min": -24, "max": 12, "tip": "Level after the cabinet" },
	{ "name": "RoomLevel", "host": "Room Level", "text": "Room", "min": -24, "max": 12, "tip": "Level after the room" },
	{ "name": "OutputGain", "host": "Output Gain", "text": "Output", "min": -24, "max": 12, "tip": "Level into the limiter" }
];

for (level in levels)
	addControl(level.name, level.host, 152 + levels.indexOf(level) * 136, 332, level.name, "Gain", withTip(decibels(level.min, level.max, 0, level.text), level.tip));

// After the sixteen, so saved automation keeps its meaning; a state without them leaves both on.
const var CabinetOn = addSwitch("CabinetOn", "Cabinet", "Cabinet", 200, 26, "Cabinet", "Lit while the cabinet is in the sound: click to take it out");
const var RoomOn = addSwitch("RoomOn", "Room", "Room", 296, 26, "Room", "Lit while the room is in the sound: click to take it out");

// The convolutions' switches and the level knob each one feeds, with what the switch says in
// either state.
const var convolutions = [
	{ "module": "Cabinet", "button": CabinetOn, "level": "CabinetLevel", "tips": ["The cabinet is out of the sound: click to bring it back", "Lit while the cabinet is in the sound: click to take it out"] },
	{ "module": "Room", "button": RoomOn, "level": "RoomLevel", "tips": ["The room is out of the sound: click to bring it back", "Lit while the room is in the sound: click to take it out"] }
];

// Every switch draws its lamp lit while what it names is in the sound: a band's bypass
// switch counts the other way round.
const var switchLook = Content.createLocalLookAndFeel();

switchLook.registerFunction("drawToggleButton", function(g, obj)
{
	var a = obj.area;
	var lit = obj.text == "Active" ? !obj.value : obj.value;
	g.setColour(obj.over ? 0xFF3A332B : 0xFF2A2520);
	g.fillRoundedRectangle([a[0], a[1], a[2], a[3] - 2], 3);
	g.setColour(0xFF5C4E3E);
	g.drawRoundedRectangle([a[0] + 0.5, a[1] + 0.5, a[2] - 1, a[3] - 3], 3, 1);
	g.setColour(lit ? lampOn : 0xFF4A4036);
	g.fillEllipse([a[0] + 9, a[1] + (a[3] - 2) / 2 - 5, 10, 10]);
	g.setColour(lit ? valueText : dimText);
	g.setFont("Lato Bold", 14);
	g.drawAlignedText(obj.text, [a[0] + 26, a[1], a[2] - 30, a[3] - 2], "left");
});

for (b in [CabinetOn, RoomOn])
	b.setLocalLookAndFeel(switchLook);

for (b in bands)
	Content.getComponent(b.name + "Bypass").setLocalLookAndFeel(switchLook);

// The strip under the levels: the equaliser's response and the meters. The background picture
// ends above it, so the strip draws its own row in the picture's colours.
const var Footer = addDisplayPanel("Footer", 0, 394, 720, 110, "");

Footer.setPaintRoutine(function(g)
{
	g.fillAll(0xFF181514);
	g.setColour(0xFF231F1B);
	g.fillRect([16, 6, 688, 75]);
	g.setColour(0xFF5C4E3E);
	g.drawRect([16, 6, 688, 75], 1);
});

addHeading("ResponseHeading", "RESPONSE", 24, 426, 120);

const var minHz = 20;
const var maxHz = 20000;
const var curveRange = 18;

// The magnitude in dB of one band's filter at the frequency, from its analog prototype: the
// state-variable equaliser matches it up to the warping near Nyquist.
inline function bandDecibels(mode, f, gain, q, hz)
{
	local a = Math.pow(10, gain / 40);
	local x = hz / f;
	local x2 = x * x;
	local nr = 0; local ni = 0; local dr = 0; local di = 0;

	if (mode == 0)
	{
		nr = a * (a - x2); ni = a * x * Math.sqrt(a) / q;
		dr = 1 - a * x2; di = x * Math.sqrt(a) / q;
	}
	else if (mode == 1)
	{
		nr = 1 - x2; ni = x * a / q;
		dr = 1 - x2; di = x / (a * q);
	}
	else
	{
		nr = a * (1 - a * x2); ni = a * x * Math.sqrt(a) / q;
		dr = a - x2; di = x * Math.sqrt(a) / q;
	}

	return 10 * Math.log10((nr * nr + ni * ni) / Math.max(1e-12, dr * dr + di * di));
}

// The bands in the sound, read once per drawing: [mode, frequency, gain, Q] each.
inline function activeBands()
{
	local active = [];

	for (b in bands)
	{
		if (Content.getComponent(b.name + "Bypass").getValue() < 0.5)
			active.push([bands.indexOf(b), Content.getComponent(b.name + "Freq").getValue(), Content.getComponent(b.name + "Gain").getValue(), Content.getComponent(b.name + "Q").getValue()]);
	}

	return active;
}

inline function responseAt(active, hz)
{
	local sum = 0;

	for (b in active)
		sum += bandDecibels(b[0], b[1], b[2], b[3], hz);

	return sum;
}

// Drawn from the controls' settings, as the three bands' fixed modes sound them: a network edited
// past the controls is not what it shows.
const var EqCurve = addDisplayPanel("EqCurve", 152, 406, 400, 64, "The three bands as their controls set them, 20 Hz to 20 kHz (drawn from the controls, not measured from the sound)");

EqCurve.setPaintRoutine(function(g)
{
	var w = EqCurve.get("width");
	var h = EqCurve.get("height");
	var span = Math.log(maxHz / minHz);
	var active = activeBands();
	g.fillAll(0xFF14110F);
	g.setColour(0xFF3A332B);
	g.setFont("Lato", 11);

	for (hz in [100, 1000, 10000])
	{
		var gx = w * Math.log(hz / minHz) / span;
		g.drawLine(gx, gx, 0, h, 1);
	}

	g.drawLine(0, w, h / 2, h / 2, 1);

	// One point per pixel, so a narrow peak reaches its height.
	g.setColour(0xFFE0A05A);
	var lastX = 0;
	var lastY = 0;

	for (var i = 0; i <= w; i++)
	{
		var x = i;
		var db = Math.range(responseAt(active, minHz * Math.exp(span * i / w)), -curveRange, curveRange);
		var y = h / 2 - db / curveRange * (h / 2 - 2);

		if (i > 0)
			g.drawLine(lastX, x, lastY, y, 1.5);

		lastX = x;
		lastY = y;
	}

	// The labels over the curve, each on a plate of the background, so the curve never runs
	// through their letters.
	var labels = [];

	for (mark in [[100, "100 Hz"], [1000, "1 kHz"], [10000, "10 kHz"]])
		labels.push([mark[1], w * Math.log(mark[0] / minHz) / span + 3, h - 13]);

	for (mark in [[curveRange, 1], [0, h / 2 - 13], [-curveRange, h - 13]])
		labels.push([(mark[0] > 0 ? "+" : "") + mark[0] + " dB", 3, mark[1]]);

	g.setFont("Lato", 11);

	for (l in labels)
	{
		// About six pixels a letter at this size: the plate rather too wide than too narrow.
		var textWidth = l[0].length * 6;
		g.setColour(0xFF14110F);
		g.fillRect([l[1] - 2, l[2], textWidth + 4, 12]);
		g.setColour(dimText);
		g.drawAlignedText(l[0], [l[1], l[2], textWidth + 2, 12], "left");
	}
});

// A knob of something out of the sound dims, its value too.
inline function dimKnob(k, off)
{
	k.set("textColour", off ? dimText : valueText);
	k.set("itemColour", off ? 0x33333333 : 0x66333333);
	k.set("itemColour2", off ? 0x80111111 : 0xFB111111);
}

// A bypassed band leaves the curve and its row dims: its heading, knobs and values.
inline function showBand(b)
{
	local off = Content.getComponent(b.name + "Bypass").getValue() > 0.5;
	Content.getComponent(b.name + "Heading").set("textColour", off ? dimText : 0xFFE8E2D6);
	Content.getComponent(b.name + "Bypass").set("tooltip", bypassTips[off ? 1 : 0]);

	for (p in ["Freq", "Gain", "Q"])
		dimKnob(Content.getComponent(b.name + p), off);
}

// A convolution switched off dims its level knob, and its switch says what a click does now.
inline function showConvolution(c, on)
{
	dimKnob(Content.getComponent(c.level), !on);
	c.button.set("tooltip", c.tips[on ? 1 : 0]);
}

const var convolutionWatcher = Engine.createBroadcaster({ "id": "convolutionWatcher", "args": ["processor", "parameter", "value"] });
convolutionWatcher.attachToModuleParameter(["Cabinet", "Room"], ["Enabled"], "the convolutions' switches");
convolutionWatcher.addListener(0, "dims a switched-off convolution's level", function(processor, parameter, value)
{
	for (c in convolutions)
	{
		if (c.module == processor)
			showConvolution(c, value > 0.5);
	}
});

const var bandNames = [];

for (b in bands)
{
	for (p in ["Freq", "Gain", "Q", "Bypass"])
		bandNames.push(b.name + p);
}

const var bandWatcher = Engine.createBroadcaster({ "id": "bandWatcher", "args": ["processor", "parameter", "value"] });
bandWatcher.attachToModuleParameter("Equaliser", bandNames, "the equaliser's bands");

bandWatcher.addListener(0, "redraws the curve", function(processor, parameter, value)
{
	for (b in bands)
		showBand(b);

	EqCurve.repaint();
});

// Meters: the level into the equaliser, the level out of the product and the limiter's gain
// reduction, from what the modules measure. The two levels are the peak meters of the modules'
// routing matrices, left lane above right: what the input gain hands the equaliser and what the
// limiter hands the host. A peak rises at once and falls at about 27 dB a second; at rest
// nothing repaints.
const var Limiter = Synth.getEffect("Limiter");
const var limiterReduction = Limiter.getAttributeIndex("LimiterReduction");
const var reductionRange = 12;
var shownReduction = 0;

const var Meters = addDisplayPanel("Meters", 568, 406, 128, 64, "Input and output level and the limiter's gain reduction");

inline function addLevelMeter(name, module, row)
{
	local m = Content.addFloatingTile(name, 604, 408 + row * 19);
	m.set("width", 88);
	m.set("height", 10);
	// A skew of a quarter spreads the top 60 dB over the strip.
	m.setContentData({ "Type": "MatrixPeakMeter", "ProcessorId": module, "Index": 0, "UseSourceChannels": false,
					   "ChannelIndexes": [0, 1], "UpDecayTime": 0, "DownDecayTime": 2000, "SkewFactor": 0.25,
					   "SegmentLedSize": 0, "PaddingSize": 1, "ShowMaxPeak": false });
	// After the content: a new description replaces the colours too.
	m.set("bgColour", 0xFF14110F);
	m.set("itemColour", 0xFF90BBB8);
	m.set("itemColour2", 0xFF2A2520);
	return m;
}

const var InputMeter = addLevelMeter("InputMeter", "InputGain", 0);
const var OutputMeter = addLevelMeter("OutputMeter", "Limiter", 1);

Meters.setPaintRoutine(function(g)
{
	var names = ["IN", "OUT", "GR"];
	var full = 88;
	var length = full * Math.min(1, shownReduction / reductionRange);
	g.fillAll(0xFF14110F);
	g.setFont("Lato", 11);
	g.setColour(0xFFB8AE9C);

	for (var i = 0; i < 3; i++)
		g.drawAlignedText(names[i], [4, 6 + i * 19, 30, 14], "left");

	// The level meters' marks, where the skew of a quarter puts them.
	g.setFont("Lato", 10);
	g.setColour(dimText);

	for (mark in [-48, -24, -12, -6, 0])
	{
		var mx = 36 + full * Math.pow(10, mark / 80);
		g.fillRect([mx - 0.5, 31, 1, 3]);

		if (mark == 0)
			g.drawAlignedText("0 dB", [mx - 30, 33, 30, 11], "right");
		else if (mark < -12)
			g.drawAlignedText("" + mark, [mx - 12, 33, 24, 11], "centred");
	}

	g.setColour(0xFF2A2520);
	g.fillRect([36, 46, full, 10]);
	g.setColour(0xFFE0A05A);
	g.fillRect([36 + full - length, 46, length, 10]);

	// The lane's scale: a mark at every 3 dB of its 12, and the reduction as a number at its
	// left, where the bar reaches last.
	g.setColour(dimText);

	for (var db = 3; db < reductionRange; db += 3)
		g.fillRect([Math.round(36 + full - full * db / reductionRange), 57, 1, 3]);

	g.setFont("Lato", 10);
	g.setColour(valueText);
	var tenths = Math.round(shownReduction * 10);
	g.drawAlignedText(tenths == 0 ? "0 dB" : "-" + Math.floor(tenths / 10) + "." + (tenths % 10) + " dB", [38, 46, 44, 10], "left");
});

// The limiter reports its gain; before it has measured anything that gain reads 0.
inline function reductionDecibels(gain)
{
	return gain > 0 ? Math.min(60, -Engine.getDecibelsForGainFactor(gain)) : 0;
}

var prepared = false;
var audioRunning = false;

// The reduction follows its measure: up at once, down by half a dB per tick. The tick reads
// one value and builds nothing; once the audio stopped and the bar stands still, the clock
// stops too, so an idle interface wakes nobody.
Meters.setTimerCallback(function()
{
	var next = Math.max(0, Math.max(reductionDecibels(Limiter.getAttribute(limiterReduction)), shownReduction - 0.5));

	if (Math.abs(next - shownReduction) > 0.05)
	{
		shownReduction = next;
		this.repaint();
	}
	else if (!audioRunning)
		this.stopTimer();
});

// The audio runs from the instance's preparation on until the host stops calling it; the
// first block after that runs it again.
inline function followTheAudio(running)
{
	audioRunning = running;

	// Two ticks of the interface's 30 ms clock.
	if (running)
		Meters.startTimer(60);
}

const var meterSpecs = Engine.createBroadcaster({ "id": "meterSpecs", "args": ["sampleRate", "blockSize"] });
meterSpecs.attachToProcessingSpecs("");
meterSpecs.addListener(0, "runs the reduction meter", function(sampleRate, blockSize)
{
	prepared = sampleRate > 0;
	followTheAudio(prepared);
});

const var meterTransport = Engine.createTransportHandler();
meterTransport.setOnBypass(function(bypassed) { followTheAudio(prepared && !bypassed); });

// One look at the measure the instance starts with.
Meters.startTimer(60);

// The tooltips show in a bar under the strip, clear of every value.
const var Tooltips = Content.addFloatingTile("Tooltips", 0, 480);
Tooltips.set("width", 720);
Tooltips.set("height", 24);
Tooltips.setContentData({ "Type": "TooltipPanel" });
Tooltips.set("bgColour", 0xFF181514);
Tooltips.set("itemColour", 0x99E0A05A);
Tooltips.set("textColour", valueText);

// What only the editor shows: the zoom and the edit keys. None of it is a host
// parameter or part of a preset.
inline function addTool(c, tip)
{
	c.set("saveInPreset", false);
	c.set("isPluginParameter", false);
	c.set("tooltip", tip);
	return c;
}

// Only the sizes that fit the screen's free area are offered (with room for a window's frame);
// the smallest is always there.
const var zoomLevels = [];
const var screenArea = Content.getScreenBounds(false);

for (z in [0.75, 1.0, 1.25, 1.5, 2.0])
{
	if (zoomLevels.length == 0 || screenArea[2] == 0 || (720 * z <= screenArea[2] && 504 * z + 40 <= screenArea[3]))
		zoomLevels.push(z);
}

const var zoomItems = [];

for (z in zoomLevels)
	zoomItems.push(Math.round(z * 100) + "%");

const var Zoom = addTool(Content.addComboBox("Zoom", 632, 26), "The size of the editor");
Zoom.set("width", 64);
Zoom.set("height", 28);
Zoom.set("items", zoomItems.join("\n"));

inline function showZoom()
{
	local i = zoomLevels.indexOf(Settings.getZoomLevel());
	Zoom.setValue(i == -1 ? 2 : i + 1);
}

showZoom();

Zoom.setControlCallback(function(component, value)
{
	if (value >= 1 && value <= zoomLevels.length)
		Settings.setZoomLevel(zoomLevels[value - 1]);
});

// The preset bar: the current preset's name in a menu of the FACTORY bank and the user's own
// presets, between previous and next, which step through the same list and wrap around.
const var presetPaths = [];
const var presetItems = [];

inline function readPresetList()
{
	local all = Engine.getUserPresetList();
	local user = [];
	all.sort();
	presetPaths.clear();
	presetItems.clear();

	for (p in all)
	{
		if (p.indexOf("FACTORY/") == 0)
		{
			presetPaths.push(p);
			presetItems.push("FACTORY::" + p.substring(8, p.length));
		}
		else
			user.push(p);
	}

	for (p in user)
	{
		presetPaths.push(p);
		presetItems.push(p.replace("/", "::"));
	}
}

// Below the presets, under a line: save the sound as a user preset, and delete the current one
// when it is the user's own (the FACTORY bank stays as it came).
var currentPresetPath = "FACTORY/FACTORY";

inline function isUserPreset(path)
{
	return path.indexOf("FACTORY/") != 0 && presetPaths.indexOf(path) != -1;
}

inline function menuItems()
{
	local items = presetItems.clone();
	items.push("___");
	items.push("Save...");
	items.push(isUserPreset(currentPresetPath) ? "Delete" : "~~Delete~~");
	return items.join("\n");
}

readPresetList();

const var PresetMenu = addTool(Content.addComboBox("Preset", 432, 26), "Choose a preset");
PresetMenu.set("width", 154);
PresetMenu.set("height", 28);
PresetMenu.set("useCustomPopup", true);
PresetMenu.set("text", "No preset");
PresetMenu.set("items", menuItems());

const var PreviousPreset = addTool(Content.addButton("PreviousPreset", 394, 26), "The previous preset");
const var NextPreset = addTool(Content.addButton("NextPreset", 590, 26), "The next preset");

for (b in [PreviousPreset, NextPreset])
{
	b.set("width", 34);
	b.set("height", 28);
	b.set("isMomentary", true);
}

PreviousPreset.set("text", "<");
NextPreset.set("text", ">");

// The step buttons show their arrow alone: the default look keeps a button's left side for
// its lamp, which leaves no room for text at this width.
const var stepLook = Content.createLocalLookAndFeel();

stepLook.registerFunction("drawToggleButton", function(g, obj)
{
	var a = obj.area;
	g.setColour(obj.over ? 0xFF3A332B : 0xFF2A2520);
	g.fillRoundedRectangle([a[0], a[1], a[2], a[3] - 2], 3);
	g.setColour(0xFF5C4E3E);
	g.drawRoundedRectangle([a[0] + 0.5, a[1] + 0.5, a[2] - 1, a[3] - 3], 3, 1);
	g.setColour(obj.down ? 0xFFE0A05A : 0xFFE8E2D6);
	g.setFont("Lato Bold", 16);
	g.drawAlignedText(obj.text, [a[0], a[1], a[2], a[3] - 2], "centred");
});

for (b in [PreviousPreset, NextPreset])
	b.setLocalLookAndFeel(stepLook);

// The preset's name carries a mark while the controls differ from what the preset stored.
const var presetControls = [];

for (name in bandNames)
	presetControls.push(Content.getComponent(name));

for (name in ["InputGain", "CabinetLevel", "RoomLevel", "OutputGain", "CabinetOn", "RoomOn"])
	presetControls.push(Content.getComponent(name));

const var loadedValues = [];
var presetModified = false;

const var PresetMark = addDisplayPanel("PresetMark", 432, 26, 154, 28, "");
PresetMark.set("enabled", false);

PresetMark.setPaintRoutine(function(g)
{
	if (presetModified)
	{
		g.setColour(0xFFE0A05A);
		g.fillEllipse([this.get("width") - 38, this.get("height") / 2 - 3, 6, 6]);
	}
});

inline function showModified()
{
	local modified = false;

	if (currentPresetPath != "")
	{
		modified = loadedValues.length != presetControls.length;

		for (c in presetControls)
			modified = modified || Math.abs(c.getValue() - loadedValues[presetControls.indexOf(c)]) > 1e-5;
	}

	if (modified != presetModified)
	{
		presetModified = modified;
		PresetMark.repaint();
	}
}

inline function rememberPresetValues()
{
	loadedValues.clear();

	for (c in presetControls)
		loadedValues.push(c.getValue());

	showModified();
}

// What a preset's file stored for the marked controls, in their order; nothing where the
// file is missing, larger than any preset, or holds no number for one of them. Read as text: a
// preset's interface entries share one tag, which an object read of the file keeps one of.
inline function storedValuesOf(file)
{
	local stored = [];

	if (!isDefined(file) || !file.isFile() || file.getSize() > 1048576)
		return stored;

	local content = file.loadAsString().fromFirstOccurrenceOf("<Content").upToFirstOccurrenceOf("</Content>");
	local entries = content.split("<Control ");

	for (c in presetControls)
	{
		local idText = " id=\"" + c.getName() + "\"";
		local found = false;

		for (e in entries)
		{
			local entry = " " + e.upToFirstOccurrenceOf(">");

			if (!found && entry.contains(idText) && entry.contains(" value=\""))
			{
				local valueText = entry.fromFirstOccurrenceOf(" value=\"").upToFirstOccurrenceOf("\"");
				local value = parseFloat(valueText);

				if (valueText != "" && value == value)
				{
					stored.push(value);
					found = true;
				}
			}
		}

		if (!found)
			return [];
	}

	return stored;
}

// The modules' parameters say when a control moved, without a call on each host change.
const var presetValueWatcher = Engine.createBroadcaster({ "id": "presetValueWatcher", "args": ["processor", "parameter", "value"] });
presetValueWatcher.attachToModuleParameter("Equaliser", bandNames, "the equaliser's bands");
presetValueWatcher.attachToModuleParameter(["InputGain", "CabinetLevel", "RoomLevel", "OutputGain"], ["Gain"], "the levels");
presetValueWatcher.attachToModuleParameter(["Cabinet", "Room"], ["Enabled"], "the switches");
presetValueWatcher.addListener(0, "marks the preset as changed", function(processor, parameter, value) { showModified(); });

const var userPresetFolder = FileSystem.getFolder(FileSystem.UserPresets);

// The file a save from the menu writes, until the handler says the save ended.
var savingTo = "";

inline function saveUserPresetAs(name)
{
	local problem = presetHandler.checkPresetName(name);

	if (problem != "")
	{
		Engine.showMessageBox("Invalid name", problem, 3);
		return;
	}

	local f = userPresetFolder.getChildFile(name + ".preset");

	if (f.isFile())
	{
		Engine.showYesNoWindow("Replace preset", "A preset named \"" + name + "\" exists. Replace it with the current sound?", function [f](ok)
		{
			if (ok)
			{
				savingTo = f.toString(0);
				Engine.saveUserPreset(f);
			}
		});
	}
	else
	{
		savingTo = f.toString(0);
		Engine.saveUserPreset(f);
	}
}

// The name field lies over the preset's name, in the bar's colours.
inline function askForPresetName()
{
	local name = isUserPreset(currentPresetPath) ? currentPresetPath.substring(currentPresetPath.lastIndexOf("/") + 1, currentPresetPath.length) : "";

	Content.showModalTextInput({ "x": 436, "y": 28, "width": 146, "height": 24, "text": name, "fontName": "Lato", "fontSize": 14,
								 "bgColour": 0xFF14110F, "textColour": 0xFFE8E2D6, "alignment": "centredLeft" }, function(ok, text)
	{
		if (ok)
			saveUserPresetAs(text);
	});
}

inline function askToDeletePreset()
{
	local path = currentPresetPath;

	if (!isUserPreset(path))
		return;

	Engine.showYesNoWindow("Delete preset", "Delete the preset \"" + path + "\"? The sound stays as it is.", function [path](ok)
	{
		if (ok && userPresetFolder.getChildFile(path + ".preset").deleteFileOrDirectory())
		{
			readPresetList();
			showNoPreset();
		}
	});
}

// The default preset loads from the compiled-in tree, with no file: it is "FACTORY/FACTORY".
inline function presetIndexOf(file)
{
	local path = isDefined(file) ? file.getRelativePathFrom(FileSystem.getFolder(FileSystem.UserPresets)) : "";
	local i = presetPaths.indexOf(path.replace("\\", "/").replace(".preset", ""));
	return i == -1 ? presetPaths.indexOf("FACTORY/FACTORY") : i;
}

inline function showPreset(file)
{
	local i = presetIndexOf(file);
	currentPresetPath = presetPaths[i];
	PresetMenu.set("items", menuItems());
	PresetMenu.setValue(i + 1);
	rememberPresetValues();
}

// Once the loaded preset is deleted none is loaded: the bar names none and marks nothing, as
// there is no preset the controls could differ from.
inline function showNoPreset()
{
	currentPresetPath = "";
	PresetMenu.set("items", menuItems());
	PresetMenu.setValue(0);
	loadedValues.clear();
	showModified();
}

inline function loadPresetAt(index)
{
	if (presetPaths.length > 0)
		Engine.loadUserPreset(presetPaths[(index + presetPaths.length) % presetPaths.length]);
}

const var presetHandler = Engine.createUserPresetHandler();

// A load of the preset already named brings back the values it stored, which the mark already
// compares with; a host's restore brings back the sound saved under the name, which may differ
// from the preset, so the controls are compared with the preset's values, not taken as them.
presetHandler.setPostCallback(function(file)
{
	var i = presetIndexOf(file);

	// Undo steps back through the edits of the sound that is loaded: an edit of the sound before
	// would bring one of its values into this one.
	Engine.clearUndoHistory();

	if (presetPaths[i] == currentPresetPath && loadedValues.length == presetControls.length)
	{
		PresetMenu.setValue(i + 1);
		showModified();
		return;
	}

	showPreset(file);

	// A restore that names another preset, of any bank, brings a sound that may differ from it:
	// the mark compares with what its file holds.
	var stored = currentPresetPath != "" ? storedValuesOf(userPresetFolder.getChildFile(currentPresetPath + ".preset")) : [];

	if (stored.length == presetControls.length)
	{
		loadedValues.clear();

		for (v in stored)
			loadedValues.push(v);

		showModified();
	}
});

// A saved preset joins the list at once and becomes the current one. A save that wrote nothing
// leaves the current file as it was: the bar keeps naming it, and the mark keeps saying whether
// the sound differs from it.
presetHandler.setPostSaveCallback(function(file)
{
	var written = isDefined(file) && savingTo != "" && file.toString(0) == savingTo;
	savingTo = "";
	readPresetList();

	if (written)
		showPreset(file);
	else
	{
		PresetMenu.set("items", menuItems());
		PresetMenu.setValue(currentPresetPath == "" ? 0 : presetPaths.indexOf(currentPresetPath) + 1);
		showModified();
	}
});

showPreset(undefined);

PresetMenu.setControlCallback(function(component, value)
{
	if (value >= 1 && value <= presetPaths.length)
		loadPresetAt(value - 1);
	else if (value > presetPaths.length)
	{
		// The bar keeps naming the current preset.
		PresetMenu.setValue(presetPaths.indexOf(currentPresetPath) + 1);

		if (value == presetPaths.length + 1)
			askForPresetName();
		else
			askToDeletePreset();
	}
});

// With no preset loaded, previous starts at the end of the list and next at its start.
PreviousPreset.setControlCallback(function(component, value)
{
	if (value == 1)
		loadPresetAt(PresetMenu.getValue() == 0 ? -1 : PresetMenu.getValue() - 2);
});

NextPreset.setControlCallback(function(component, value)
{
	if (value == 1)
		loadPresetAt(PresetMenu.getValue());
});

// The learned controllers: a table of each with the control it moves, its range and direction,
// over the bands while the "MIDI" switch is on; the delete key forgets the selected one.
const var LearnTable = addTool(Content.addFloatingTile("LearnTable", 152, 72), "");
LearnTable.set("width", 544);
LearnTable.set("height", 250);
LearnTable.setContentData({ "Type": "MidiLearnPanel" });
// Opaque: the controls under it must not show through.
LearnTable.set("bgColour", 0xFF181514);
LearnTable.set("textColour", 0xFFE8E2D6);
LearnTable.set("itemColour", 0xFF3A332B);
LearnTable.set("itemColour2", 0xFF231F1B);
LearnTable.set("visible", false);

const var LearnView = addTool(Content.addButton("LearnView", 24, 452), "The learned MIDI controllers, and a way to forget one");
LearnView.set("text", "MIDI");
LearnView.set("width", 100);
LearnView.set("height", 24);
// Drawn like the other switches: its lamp is lit while the view is shown.
LearnView.setLocalLookAndFeel(switchLook);

LearnView.setControlCallback(function(component, value)
{
	LearnTable.set("visible", value == 1);
});

Content.setKeyPressCallback("ctrl + z", function(e) { Engine.undo(); });
Content.setKeyPressCallback("ctrl + shift + z", function(e) { Engine.redo(); });
Content.setKeyPressCallback("ctrl + y", function(e) { Engine.redo(); });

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
