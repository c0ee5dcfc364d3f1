#pragma once

#include "engine/core/controller/CustomKeyboardState.h"
#include "scripting/content/laf/LafProperties.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include <functional>

namespace norvo
{
class AhdsrGraph;
class MidiFileDragAndDropper;
class WaterfallComponent;

/** The property objects of the drawing functions of the envelope, the MIDI dropper, the
    waveform, the keyboard, the analysers, the peak meter and the wavetable, in the key order
    scripts see, and the alert icon and waveform render options that scripts hand back. Message
    thread. */
namespace LafProperties
{
// The envelope display; `area` is the graph's own bounds, the path's bounds for the path.
Object ahdsrBackground (AhdsrGraph& graph);
Object ahdsrPath (Processor* owner, AhdsrGraph& graph, const juce::Path& p, bool isActive);
Object ahdsrBall (AhdsrGraph& graph, juce::Point<float> position);

Object midiDropper (MidiFileDragAndDropper& dropper, juce::Rectangle<float> area, const juce::String& text);

Object thumbnailBackground (NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area);
Object thumbnailPath (Processor* owner, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& p);
Object thumbnailText (NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area);
Object thumbnailRange (NorvoAudioThumbnail& th, juce::Rectangle<float> area, int rangeIndex, juce::Colour rangeColour,
                       bool rangeIsEnabled);
Object thumbnailRuler (NorvoAudioThumbnail& th, int xPosition);

Object renderOptions (const NorvoAudioThumbnail::RenderOptions& current);

/** The options a script answered: the keys a plain object holds, converted as script values
    convert, a non-finite or subnormal factor or gain as 0; anything else keeps the current ones. */
NorvoAudioThumbnail::RenderOptions readRenderOptions (const juce::var& result, const NorvoAudioThumbnail::RenderOptions& current);

Object keyboardBackground (int width, int height);

// White and black keys alike; `keyColour` is the state's colour for the note.
Object keyboardNote (const CustomKeyboardState* state, int noteNumber, juce::Rectangle<int> area, bool isDown, bool isOver);

// The display component of a ring buffer: its colours 12 to 14 come last.
Object analyserBackground (juce::Component& display, juce::Rectangle<float> area);
Object analyserPath (Processor* owner, juce::Component& display, const juce::Path& p);
Object analyserGrid (Processor* owner, juce::Component& display, const juce::Path& grid);

/** `maxPeaks` may be null: an empty array. A meter inside a panel of a module names it. */
Object matrixPeakMeter (juce::Component& meter, const float* peaks, const float* maxPeaks, int numChannels, bool isVertical,
                        float segmentSize, float paddingSize);

Object wavetableBackground (WaterfallComponent& waterfall, bool isEmpty);
Object wavetablePath (Processor* owner, WaterfallComponent& waterfall, const juce::Path& p, int tableIndex, bool isStereo,
                      int currentTableIndex, int numTables);

/** Draws a script's icon of the message type into a transparent image of the default icon's
    size. The draw call gets the image's graphics and the object {type, area} and answers whether
    the script drew: if not, the default icon stands; a script that set `type` to -1 asks for
    no icon. */
juce::Image drawAlertWindowIcon (int messageType, const juce::Image& defaultIcon,
                                 const std::function<bool (juce::Graphics&, const juce::var&)>& drawCall);
} // namespace LafProperties
} // namespace norvo
