/*
 * Packs what a display is about to draw into a property object for a script's drawing function,
 * and reads back what scripts answer for waveform render options and alert icons. Builders that
 * have a component begin with `startObject`, then add the values of the call and the colours of
 * that display. Those without one, such as the keyboard's, create a bare object. A dynamic object
 * lists its keys in the order they were first set, so the order of the `setProperty` calls is part
 * of what scripts see.
 */
#include "scripting/content/graphics/GraphicsConverters.h"

#include "base/SaturatingCast.h"
#include "scripting/content/laf/LafDisplayKeys.h"
#include "scripting/content/laf/LafDisplayProperties.h"
#include "scripting/content/laf/LafPropertyKeys.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/panels/MidiFileDragAndDropper.h"
#include "ui/toolkit/panels/ModuleConnectedPanel.h"
#include "ui/toolkit/panels/PanelColourIds.h"
#include "ui/toolkit/panels/WaterfallComponent.h"

#include <cmath>
#include <typeinfo>

namespace norvo::LafProperties
{
namespace
{
using RenderOptions = NorvoAudioThumbnail::RenderOptions;
using ScriptingObjects::Laf;

// The origin is 0, 0 whatever the component's place in its parent: a display of 200 by 100 placed
// at (30, 40) gives [0, 0, 200, 100].
juce::var localBounds (const juce::Component& c)
{
    return rectangleToVar (c.getLocalBounds().toFloat());
}

// A null pointer or a count of 0 gives an empty array rather than an undefined value, so scripts
// can read its length either way. A pointer that is not null must lead to at least `num` values.
juce::var floatsToVar (const float* values, int num)
{
    juce::Array<juce::var> a;

    if (values != nullptr)
        for (int i = 0; i < num; ++i)
            a.add ((double) values[i]);

    return a;
}

// Scripts get the state as a whole number; if the graph reports a fraction, the cast drops it, so
// 2.7 would read as 2.
int truncatedState (const AhdsrGraph& graph)
{
    return (int) graph.getCurrentState();
}

// The pairing is not by name: `itemColour` is the fill, `itemColour2` the line and `itemColour3`
// the outline. Swapping two of them would recolour existing scripts without any error.
void setAhdsrColours (juce::DynamicObject& obj, AhdsrGraph& graph)
{
    Laf::setColourProperty (obj, LafKeys::bgColour, &graph, AhdsrGraph::bgColour);
    Laf::setColourProperty (obj, LafKeys::itemColour, &graph, AhdsrGraph::fillColour);
    Laf::setColourProperty (obj, LafKeys::itemColour2, &graph, AhdsrGraph::lineColour);
    Laf::setColourProperty (obj, LafKeys::itemColour3, &graph, AhdsrGraph::outlineColour);
}

// The waveform's outline colour goes out as `textColour`; there is no second item colour for it.
void setThumbnailColours (juce::DynamicObject& obj, NorvoAudioThumbnail& th)
{
    Laf::setColourProperty (obj, LafKeys::bgColour, &th, NorvoAudioThumbnail::backgroundColour);
    Laf::setColourProperty (obj, LafKeys::itemColour, &th, NorvoAudioThumbnail::fillColour);
    Laf::setColourProperty (obj, LafKeys::textColour, &th, NorvoAudioThumbnail::outlineColour);
}

// The first item key here is `itemColour1`, with the digit, while the envelope, waveform and
// wavetable use `itemColour`. A script reads the exact key, so the two spellings cannot be merged.
void setAnalyserColours (juce::DynamicObject& obj, juce::Component& display)
{
    Laf::setColourProperty (obj, LafKeys::bgColour, &display, RingBufferComponentBase::backgroundColour);
    Laf::setColourProperty (obj, LafKeys::itemColour1, &display, RingBufferComponentBase::fillColour);
    Laf::setColourProperty (obj, LafKeys::itemColour2, &display, RingBufferComponentBase::lineColour);
}

// The numbers shift between panel and script: the script's `itemColour` is the panel's colour 1,
// but its `itemColour2` is the panel's colour 3. The panel's colour 2 is not handed out.
void setWaterfallColours (juce::DynamicObject& obj, WaterfallComponent& waterfall)
{
    Laf::setColourProperty (obj, LafKeys::bgColour, &waterfall, PanelColourIds::bgColour);
    Laf::setColourProperty (obj, LafKeys::itemColour, &waterfall, PanelColourIds::itemColour1);
    Laf::setColourProperty (obj, LafKeys::itemColour2, &waterfall, PanelColourIds::itemColour3);
    Laf::setColourProperty (obj, LafKeys::textColour, &waterfall, PanelColourIds::textColour);
}

// The id of the module whose panel the component is in; no key outside such a panel.
void setProcessorId (juce::DynamicObject& obj, const juce::Component& c)
{
    // A panel with no module connected reports an empty id, and that also leaves the key out
    // instead of setting it to an empty string.
    if (auto* panel = ModuleConnectedPanel::findAbove (c))
        if (const auto id = panel->getConnectedProcessorId(); id.isNotEmpty())
            obj.setProperty (LafKeys::processorId, id);
}

// Has to come before any other key is set, because the id belongs at the front. The returned
// pointer owns the object, and callers go on adding to that same object.
Object startObject (juce::Component& c)
{
    Object obj = new juce::DynamicObject();
    Laf::setIdProperty (*obj, &c);
    return obj;
}

// A factor or gain that is not a normal number would make the thumbnail divide or scale by it.
float finiteOrZero (double v)
{
    // The test comes after the narrowing to float, since a normal double can be a subnormal float:
    // 1e-40 becomes 0 here, while 0.5 and -2.0 pass unchanged. NaN and infinity also fail
    // `isnormal`.
    const auto f = (float) v;
    return std::isnormal (f) ? f : 0.0f;
}

// The array is indexed by the message type, so its order must follow the type numbers: 0 is "Info"
// and 3 is "Error". Types outside 0 to 3, negative ones included, give an empty string.
const char* messageTypeName (int type)
{
    static const char* const names[] = { "Info", "Warning", "Question", "Error" };
    return juce::isPositiveAndBelow (type, 4) ? names[type] : "";
}
} // namespace

// The colours and then the parent type close all three envelope objects; the keys before them
// differ in order from one to the next.
Object ahdsrBackground (AhdsrGraph& graph)
{
    auto obj = startObject (graph);
    obj->setProperty (LafKeys::enabled, graph.isEnabled());
    obj->setProperty (LafKeys::area, localBounds (graph));
    setAhdsrColours (*obj, graph);
    Laf::setParentTypeProperty (&graph, *obj);
    return obj;
}

// `area` is measured from the path, so it moves and shrinks with the curve; a script that wants
// the whole graph cannot take it from here.
Object ahdsrPath (Processor* owner, AhdsrGraph& graph, const juce::Path& p, bool isActive)
{
    auto obj = startObject (graph);
    obj->setProperty (LafKeys::enabled, graph.isEnabled());
    obj->setProperty (LafKeys::isActive, isActive);
    obj->setProperty (LafKeys::path, pathToVar (owner, p));
    obj->setProperty (LafKeys::currentState, truncatedState (graph));
    obj->setProperty (LafKeys::area, rectangleToVar (p.getBounds()));
    setAhdsrColours (*obj, graph);
    Laf::setParentTypeProperty (&graph, *obj);
    return obj;
}

// `enabled` comes after the state here, but straight after the id in the background and path
// objects. Sharing one helper for these keys would change the order in which scripts iterate over
// them.
Object ahdsrBall (AhdsrGraph& graph, juce::Point<float> position)
{
    auto obj = startObject (graph);
    obj->setProperty (LafKeys::area, localBounds (graph));
    obj->setProperty (LafKeys::position, Laf::pointToVar (position));
    obj->setProperty (LafKeys::currentState, truncatedState (graph));
    obj->setProperty (LafKeys::enabled, graph.isEnabled());
    setAhdsrColours (*obj, graph);
    Laf::setParentTypeProperty (&graph, *obj);
    return obj;
}

// `active` says whether the dropper holds a sequence at the moment of the call. `text` is added
// last, after the colours, and `itemColour` is taken from the panel's third item colour, not its
// first.
Object midiDropper (MidiFileDragAndDropper& dropper, juce::Rectangle<float> area, const juce::String& text)
{
    auto obj = startObject (dropper);
    obj->setProperty (LafKeys::area, rectangleToVar (area));
    obj->setProperty (LafKeys::hover, dropper.isHovered());
    obj->setProperty (LafKeys::active, dropper.getCurrentSequence() != nullptr);
    obj->setProperty (LafKeys::externalDrag, dropper.isDraggingExternally());
    Laf::setColourProperty (*obj, LafKeys::bgColour, &dropper, PanelColourIds::bgColour);
    Laf::setColourProperty (*obj, LafKeys::itemColour, &dropper, PanelColourIds::itemColour3);
    Laf::setColourProperty (*obj, LafKeys::textColour, &dropper, PanelColourIds::textColour);
    obj->setProperty (LafKeys::text, text);
    return obj;
}

// `enabled` is the flag for the area being drawn, passed in by the caller; it is not the
// component's own enabled state as in the envelope objects.
Object thumbnailBackground (NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area)
{
    auto obj = startObject (th);
    obj->setProperty (LafKeys::area, rectangleToVar (area.toFloat()));
    obj->setProperty (LafKeys::enabled, areaIsEnabled);
    setThumbnailColours (*obj, th);
    return obj;
}

// `area` is the bounding box of the waveform path, whereas the background object carries the area
// given by its caller.
Object thumbnailPath (Processor* owner, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& p)
{
    auto obj = startObject (th);
    obj->setProperty (LafKeys::area, rectangleToVar (p.getBounds()));
    obj->setProperty (LafKeys::enabled, areaIsEnabled);
    obj->setProperty (LafKeys::path, pathToVar (owner, p));
    setThumbnailColours (*obj, th);
    return obj;
}

// The only waveform object without colours and without `enabled`: a script has just the id, the
// area and the text to work with.
Object thumbnailText (NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area)
{
    auto obj = startObject (th);
    obj->setProperty (LafKeys::area, rectangleToVar (area));
    obj->setProperty (LafKeys::text, text);
    return obj;
}

// `rangeColour` is the colour of this one range and is passed by value, so it does not depend on
// the colours set on the thumbnail, which follow as the usual three keys.
Object thumbnailRange (NorvoAudioThumbnail& th, juce::Rectangle<float> area, int rangeIndex, juce::Colour rangeColour,
                       bool rangeIsEnabled)
{
    auto obj = startObject (th);
    obj->setProperty (LafKeys::area, rectangleToVar (area));
    obj->setProperty (LafKeys::rangeIndex, rangeIndex);
    obj->setProperty (LafKeys::rangeColour, colourToVar (rangeColour));
    obj->setProperty (LafKeys::enabled, rangeIsEnabled);
    setThumbnailColours (*obj, th);
    return obj;
}

// `area` covers the whole thumbnail, so a script can draw a line over its full height at
// `xPosition`.
Object thumbnailRuler (NorvoAudioThumbnail& th, int xPosition)
{
    auto obj = startObject (th);
    obj->setProperty (LafKeys::area, localBounds (th));
    obj->setProperty (LafKeys::xPosition, xPosition);
    setThumbnailColours (*obj, th);
    return obj;
}

// Carries the same nine keys that `readRenderOptions` looks for, so a script can change one and
// return the object. A new option has to be added to both functions, or scripts would see it
// without being able to set it, or the reverse.
Object renderOptions (const RenderOptions& current)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::displayMode, current.displayMode);
    obj->setProperty (LafKeys::manualDownSampleFactor, (double) current.manualDownSampleFactor);
    obj->setProperty (LafKeys::drawHorizontalLines, current.drawHorizontalLines);
    obj->setProperty (LafKeys::scaleVertically, current.scaleVertically);
    obj->setProperty (LafKeys::displayGain, (double) current.displayGain);
    obj->setProperty (LafKeys::useRectList, current.useRectList);
    obj->setProperty (LafKeys::forceSymmetry, current.forceSymmetry);
    obj->setProperty (LafKeys::multithreadThreshold, current.multithreadThreshold);
    obj->setProperty (LafKeys::dynamicOptions, current.dynamicOptions);
    return obj;
}

RenderOptions readRenderOptions (const juce::var& result, const RenderOptions& current)
{
    auto* obj = result.getDynamicObject();

    // Script objects of other kinds (a Path, a component) are dynamic objects too.
    if (obj == nullptr || typeid (*obj) != typeid (juce::DynamicObject))
        return current;

    // `p` refers to the properties inside the script's object, which `result` keeps alive, while
    // `o` starts as a copy of the current options. Keys the script left out therefore keep their
    // values, and the caller's `current` is never changed.
    const auto& p = obj->getProperties();
    auto o = current;

    // Presence decides, not the value: a key that is there but undefined is still converted, so an
    // undefined `useRectList` turns into false instead of keeping the current setting.
    const auto read = [&p] (const juce::Identifier& key, auto& target, auto convert) {
        if (p.contains (key))
            target = convert (p[key]);
    };

    // One converter for each kind of option. The integer one goes through `saturatingInt` because
    // a script number may lie outside the int range, where a plain cast would have no defined
    // result.
    const auto toInt = [] (const juce::var& v) { return saturatingInt (v); };
    const auto toFloat = [] (const juce::var& v) { return finiteOrZero ((double) v); };
    const auto toBool = [] (const juce::var& v) { return (bool) v; };

    read (LafKeys::displayMode, o.displayMode, toInt);
    read (LafKeys::manualDownSampleFactor, o.manualDownSampleFactor, toFloat);
    read (LafKeys::drawHorizontalLines, o.drawHorizontalLines, toBool);
    read (LafKeys::scaleVertically, o.scaleVertically, toBool);
    read (LafKeys::displayGain, o.displayGain, toFloat);
    read (LafKeys::useRectList, o.useRectList, toBool);
    read (LafKeys::forceSymmetry, o.forceSymmetry, toInt);
    read (LafKeys::multithreadThreshold, o.multithreadThreshold, toInt);
    read (LafKeys::dynamicOptions, o.dynamicOptions, toBool);
    return o;
}

// No component is passed in, so there is no id and no colour, just the area from 0, 0: a keyboard
// of 700 by 80 gives [0, 0, 700, 80].
Object keyboardBackground (int width, int height)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (juce::Rectangle<int> (0, 0, width, height).toFloat()));
    return obj;
}

// Without a keyboard state the key colour falls back to transparent black, which scripts read as
// 0. The key itself is always present, so a script needs no test for it.
Object keyboardNote (const CustomKeyboardState* state, int noteNumber, juce::Rectangle<int> area, bool isDown, bool isOver)
{
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::area, rectangleToVar (area.toFloat()));
    obj->setProperty (LafKeys::noteNumber, noteNumber);
    obj->setProperty (LafKeys::hover, isOver);
    obj->setProperty (LafKeys::down, isDown);
    obj->setProperty (LafKeys::keyColour,
                      colourToVar (state != nullptr ? state->getColourForSingleKey (noteNumber) : juce::Colours::transparentBlack));
    return obj;
}

// `area` is the rectangle the caller passes, while the path and grid objects below use the full
// bounds of the display.
Object analyserBackground (juce::Component& display, juce::Rectangle<float> area)
{
    auto obj = startObject (display);
    obj->setProperty (LafKeys::area, rectangleToVar (area));
    setAnalyserColours (*obj, display);
    return obj;
}

// Keeps the two rectangles apart: `area` is the display and `pathArea` the bounding box of the
// path. In the envelope, waveform and wavetable path objects `area` is the path's box instead.
Object analyserPath (Processor* owner, juce::Component& display, const juce::Path& p)
{
    auto obj = startObject (display);
    obj->setProperty (LafKeys::area, localBounds (display));
    obj->setProperty (LafKeys::path, pathToVar (owner, p));
    obj->setProperty (LafKeys::pathArea, rectangleToVar (p.getBounds()));
    setAnalyserColours (*obj, display);
    return obj;
}

// The grid lines arrive as one path under `grid`; there is no `pathArea` for them.
Object analyserGrid (Processor* owner, juce::Component& display, const juce::Path& grid)
{
    auto obj = startObject (display);
    obj->setProperty (LafKeys::area, localBounds (display));
    obj->setProperty (LafKeys::grid, pathToVar (owner, grid));
    setAnalyserColours (*obj, display);
    return obj;
}

Object matrixPeakMeter (juce::Component& meter, const float* peaks, const float* maxPeaks, int numChannels, bool isVertical,
                        float segmentSize, float paddingSize)
{
    // Limits the copied values only. With a count of -1 both arrays are empty, while `numChannels`
    // still reports -1 as it was passed.
    const int num = juce::jmax (0, numChannels);
    auto obj = startObject (meter);
    obj->setProperty (LafKeys::area, localBounds (meter));
    obj->setProperty (LafKeys::numChannels, numChannels);
    obj->setProperty (LafKeys::peaks, floatsToVar (peaks, num));
    obj->setProperty (LafKeys::maxPeaks, floatsToVar (maxPeaks, num));
    obj->setProperty (LafKeys::isVertical, isVertical);
    obj->setProperty (LafKeys::segmentSize, (double) segmentSize);
    obj->setProperty (LafKeys::paddingSize, (double) paddingSize);
    setProcessorId (*obj, meter);

    // The level is the meter's colour 2 and the track its colour 1.
    Laf::setColourProperty (*obj, LafKeys::bgColour, &meter, 0);
    // These ids are the meter's own small numbers from 0 to 3.
    Laf::setColourProperty (*obj, LafKeys::itemColour, &meter, 2);
    Laf::setColourProperty (*obj, LafKeys::itemColour2, &meter, 1);
    Laf::setColourProperty (*obj, LafKeys::textColour, &meter, 3);
    return obj;
}

// The processor id is optional, so for a waterfall outside a connected panel the parent type and
// colours follow `isEmpty` directly.
Object wavetableBackground (WaterfallComponent& waterfall, bool isEmpty)
{
    auto obj = startObject (waterfall);
    obj->setProperty (LafKeys::area, localBounds (waterfall));
    obj->setProperty (LafKeys::isEmpty, isEmpty);
    setProcessorId (*obj, waterfall);
    Laf::setParentTypeProperty (&waterfall, *obj);
    setWaterfallColours (*obj, waterfall);
    return obj;
}

// Describes one table of the waterfall: `tableIndex` is the table this path belongs to and
// `currentTableIndex` the selected one, so a script can compare the two to highlight a path.
Object wavetablePath (Processor* owner, WaterfallComponent& waterfall, const juce::Path& p, int tableIndex, bool isStereo,
                      int currentTableIndex, int numTables)
{
    auto obj = startObject (waterfall);
    obj->setProperty (LafKeys::area, rectangleToVar (p.getBounds()));
    obj->setProperty (LafKeys::path, pathToVar (owner, p));
    obj->setProperty (LafKeys::tableIndex, tableIndex);
    obj->setProperty (LafKeys::isStereo, isStereo);
    obj->setProperty (LafKeys::currentTableIndex, currentTableIndex);
    obj->setProperty (LafKeys::numTables, numTables);
    setProcessorId (*obj, waterfall);
    Laf::setParentTypeProperty (&waterfall, *obj);
    setWaterfallColours (*obj, waterfall);
    return obj;
}

juce::Image drawAlertWindowIcon (int messageType, const juce::Image& defaultIcon,
                                 const std::function<bool (juce::Graphics&, const juce::var&)>& drawCall)
{
    // This object is both input and answer. The script works on the same object through
    // `properties`, so a `type` it sets can be read from `obj` after the call.
    Object obj = new juce::DynamicObject();
    obj->setProperty (LafKeys::type, messageTypeName (messageType));
    obj->setProperty (LafKeys::area, rectangleToVar (defaultIcon.getBounds().toFloat()));

    const juce::var properties (obj.get());
    juce::Image drawn;

    if (defaultIcon.isValid())
        drawn = juce::Image (juce::Image::ARGB, defaultIcon.getWidth(), defaultIcon.getHeight(), true);

    {
        // A type without a default icon has nothing to draw into; the script still hears of it.
        juce::Image scratch (juce::Image::ARGB, 1, 1, true);
        // Drawing into the scratch image is clipped to its single pixel and thrown away with it.
        // The inner scope ends the graphics context before `drawn` is handed on, so no pending
        // drawing is left behind.
        juce::Graphics g (drawn.isValid() ? drawn : scratch);

        // Tested before `type`, so a call that did not draw gives the default icon even if `type`
        // was set to -1.
        if (! drawCall (g, properties))
            return defaultIcon;
    }

    // A script that names no type reads as 0 and keeps its drawing.
    if (saturatingInt (obj->getProperty (LafKeys::type)) == -1)
        return {};

    // For a message type without a valid default icon this is still a null image, even when the
    // script reported that it drew.
    return drawn;
}
} // namespace norvo::LafProperties
