/*
 * Draws envelopes, audio thumbnails, keyboards, analysers, peak meters and wavetables by offering
 * the job to a script first and using the C++ default when that fails. The draw methods hand
 * drawThroughScript a function name, a component and a lambda that turns the arguments into script
 * properties; a false result sends the same arguments to the base class. Two methods return a
 * value instead of painting: getThumbnailRenderOptions asks for the script function first and
 * passes the options through it, while createIcon checks for a script object under the render lock
 * and lets LafProperties run the drawing through a callback.
 */
#include "scripting/content/laf/LafDisplayKeys.h"
#include "scripting/content/laf/LafDisplayProperties.h"
#include "scripting/content/laf/ScriptedLaf.h"

namespace norvo::ScriptingObjects
{
namespace
{
namespace Names = LafFunctionNames;
namespace LP = LafProperties;

// A writer holding the object counts as none: the icon is the default then.
bool hasScriptObject (const Laf& laf)
{
    // The lock comes as a pointer and may be null, so it is tested before it is dereferenced for
    // the scope below. Null gives false, the same answer as having no script object.
    auto* lock = laf.getRenderLock();

    if (lock == nullptr)
        return false;

    // The try variant does not wait for a writer, so a paint is not held up here. The scope must
    // be made before the object is looked at, and the && keeps getScriptLookAndFeel() from being
    // called without read access. The lock is released on return, so the result tells what was
    // true at that moment and does not keep the object in place.
    const SpinReadWriteLock::TryReadScope rl (*lock);
    return rl.hasReadAccess() && laf.getScriptLookAndFeel() != nullptr;
}
} // namespace

//==============================================================================
void Laf::drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph)
{
    // The lambda captures by reference, so it may be used only while this method runs and must not
    // be stored. The base class is named in the fallback because an unqualified call would find
    // this same method again and recurse without end. Both points hold for the other draw methods
    // too.
    if (! drawThroughScript (g, Names::drawAhdsrBackground, &graph, [&] (Processor*) { return LP::ahdsrBackground (graph); }))
        AhdsrGraph::LookAndFeelMethods::drawAhdsrBackground (g, graph);
}

void Laf::drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& p, bool isActive)
{
    // Builders that are handed a path also take the owner processor, which drawThroughScript
    // supplies to the lambda. The background and ball builders have no path and leave that
    // parameter unnamed.
    if (! drawThroughScript (g, Names::drawAhdsrPath, &graph,
                             [&] (Processor* owner) { return LP::ahdsrPath (owner, graph, p, isActive); }))
        AhdsrGraph::LookAndFeelMethods::drawAhdsrPath (g, graph, p, isActive);
}

void Laf::drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> position)
{
    if (! drawThroughScript (g, Names::drawAhdsrBall, &graph, [&] (Processor*) { return LP::ahdsrBall (graph, position); }))
        AhdsrGraph::LookAndFeelMethods::drawAhdsrBall (g, graph, position);
}

void Laf::drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, MidiFileDragAndDropper& dropper)
{
    // The builder takes the dropper first, then area and text, while the default takes it last.
    // Keep the two orders apart when adding an argument.
    if (! drawThroughScript (g, Names::drawMidiDropper, &dropper, [&] (Processor*) { return LP::midiDropper (dropper, area, text); }))
        MidiFileDragAndDropper::LookAndFeelMethods::drawMidiDropper (g, area, text, dropper);
}

//==============================================================================
void Laf::drawThumbnailBackground (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area)
{
    if (! drawThroughScript (g, Names::drawThumbnailBackground, &th,
                             [&] (Processor*) { return LP::thumbnailBackground (th, areaIsEnabled, area); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailBackground (g, th, areaIsEnabled, area);
}

void Laf::drawThumbnailPath (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path)
{
    if (! drawThroughScript (g, Names::drawThumbnailPath, &th,
                             [&] (Processor* owner) { return LP::thumbnailPath (owner, th, areaIsEnabled, path); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailPath (g, th, areaIsEnabled, path);
}

void Laf::drawThumbnailText (juce::Graphics& g, NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area)
{
    if (! drawThroughScript (g, Names::drawThumbnailText, &th, [&] (Processor*) { return LP::thumbnailText (th, text, area); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailText (g, th, text, area);
}

void Laf::drawThumbnailRange (juce::Graphics& g, NorvoAudioThumbnail& th, juce::Rectangle<float> area, int areaIndex, juce::Colour c,
                              bool areaEnabled)
{
    // The area index, colour and enabled flag go to both routes, so a script can tell the ranges
    // of one thumbnail apart just as the default can.
    if (! drawThroughScript (g, Names::drawThumbnailRange, &th,
                             [&] (Processor*) { return LP::thumbnailRange (th, area, areaIndex, c, areaEnabled); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailRange (g, th, area, areaIndex, c, areaEnabled);
}

void Laf::drawThumbnailRuler (juce::Graphics& g, NorvoAudioThumbnail& th, int xPosition)
{
    if (! drawThroughScript (g, Names::drawThumbnailRuler, &th, [&] (Processor*) { return LP::thumbnailRuler (th, xPosition); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailRuler (g, th, xPosition);
}

// Lets a script change the render options of a thumbnail. The thumbnail parameter is unnamed and
// is not passed on, so the script decides from the current options alone.
NorvoAudioThumbnail::RenderOptions Laf::getThumbnailRenderOptions (NorvoAudioThumbnail&, const NorvoAudioThumbnail::RenderOptions& current)
{
    // Without such a function the options go back as they came, and no property object is built
    // for them.
    if (! hasScriptFunction (Names::getThumbnailRenderOptions))
        return current;

    // The var takes its own reference to the object behind the raw pointer, and the temporary that
    // get() is called on lives until the end of this statement, so the properties stay valid for
    // the whole script call.
    const auto result = callValueFunction (Names::getThumbnailRenderOptions, juce::var (LP::renderOptions (current).get()));
    // The current options go in beside the script's result, so the reader has the existing values
    // at hand whatever the script returned.
    return LP::readRenderOptions (result, current);
}

//==============================================================================
void Laf::drawKeyboardBackground (juce::Graphics& g, juce::Component& keyboard, int width, int height)
{
    // The properties are built from the size alone. The keyboard component goes to
    // drawThroughScript and to the default, but not to the builder.
    if (! drawThroughScript (g, Names::drawKeyboardBackground, &keyboard,
                             [&] (Processor*) { return LP::keyboardBackground (width, height); }))
        CustomKeyboardLookAndFeelBase::drawKeyboardBackground (g, keyboard, width, height);
}

void Laf::drawWhiteNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g, int x, int y, int w,
                         int h, bool isDown, bool isOver)
{
    // The four numbers are packed as position and size, not as two corners: a key at x 40, y 0
    // that is 20 wide and 120 high goes in as { 40, 0, 20, 120 }.
    if (! drawThroughScript (g, Names::drawWhiteNote, &keyboard,
                             [&] (Processor*) { return LP::keyboardNote (state, noteNumber, { x, y, w, h }, isDown, isOver); }))
        CustomKeyboardLookAndFeelBase::drawWhiteNote (state, keyboard, noteNumber, g, x, y, w, h, isDown, isOver);
}

void Laf::drawBlackNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g, int x, int y, int w,
                         int h, bool isDown, bool isOver)
{
    // White and black notes share one builder with the same arguments, so the script function that
    // gets called is what separates them. A property added to the builder reaches both.
    if (! drawThroughScript (g, Names::drawBlackNote, &keyboard,
                             [&] (Processor*) { return LP::keyboardNote (state, noteNumber, { x, y, w, h }, isDown, isOver); }))
        CustomKeyboardLookAndFeelBase::drawBlackNote (state, keyboard, noteNumber, g, x, y, w, h, isDown, isOver);
}

//==============================================================================
void Laf::drawAnalyserBackground (juce::Graphics& g, RingBufferComponentBase& display, juce::Rectangle<float> area)
{
    // A display may have no component. The null test must stay to the left of the ||, since the
    // lambda dereferences c; with null the script is skipped and the default draws from the
    // display itself.
    auto* c = display.getComponent();

    if (c == nullptr || ! drawThroughScript (g, Names::drawAnalyserBackground, c, [&] (Processor*) { return LP::analyserBackground (*c, area); }))
        RingBufferComponentBase::LookAndFeelMethods::drawAnalyserBackground (g, display, area);
}

void Laf::drawAnalyserPath (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& p)
{
    auto* c = display.getComponent();

    if (c == nullptr
        || ! drawThroughScript (g, Names::drawAnalyserPath, c, [&] (Processor* owner) { return LP::analyserPath (owner, *c, p); }))
        RingBufferComponentBase::LookAndFeelMethods::drawAnalyserPath (g, display, p);
}

void Laf::drawAnalyserGrid (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& grid)
{
    auto* c = display.getComponent();

    // The grid arrives as a finished path, so it takes the owner like the analyser path does, and
    // the same null test guards the component.
    if (c == nullptr
        || ! drawThroughScript (g, Names::drawAnalyserGrid, c, [&] (Processor* owner) { return LP::analyserGrid (owner, *c, grid); }))
        RingBufferComponentBase::LookAndFeelMethods::drawAnalyserGrid (g, display, grid);
}

void Laf::drawMatrixPeakMeter (juce::Graphics& g, const float* peaks, const float* maxPeaks, int numChannels, bool isVertical,
                               float segmentSize, float paddingSize, juce::Component& meter)
{
    // Both arrays travel as bare pointers with the single count numChannels, so that count has to
    // fit both. The two pointers share a type, as do the segment and padding sizes, so a swap
    // would compile without a warning.
    if (! drawThroughScript (g, Names::drawMatrixPeakMeter, &meter, [&] (Processor*) {
            return LP::matrixPeakMeter (meter, peaks, maxPeaks, numChannels, isVertical, segmentSize, paddingSize);
        }))
        MatrixPeakMeterLookAndFeelMethods::drawMatrixPeakMeter (g, peaks, maxPeaks, numChannels, isVertical, segmentSize, paddingSize,
                                                                meter);
}

void Laf::drawWavetableBackground (juce::Graphics& g, WaterfallComponent& waterfall, bool isEmpty)
{
    if (! drawThroughScript (g, Names::drawWavetableBackground, &waterfall,
                             [&] (Processor*) { return LP::wavetableBackground (waterfall, isEmpty); }))
        WaterfallComponent::LookAndFeelMethods::drawWavetableBackground (g, waterfall, isEmpty);
}

void Laf::drawWavetablePath (juce::Graphics& g, WaterfallComponent& waterfall, const juce::Path& path, int tableIndex, bool isStereo,
                             int currentTableIndex, int numTables)
{
    // Here bool and int convert into each other silently, so the order matters: table 2 of 64 in
    // stereo with table 5 current goes in as 2, true, 5, 64.
    if (! drawThroughScript (g, Names::drawWavetablePath, &waterfall, [&] (Processor* owner) {
            return LP::wavetablePath (owner, waterfall, path, tableIndex, isStereo, currentTableIndex, numTables);
        }))
        WaterfallComponent::LookAndFeelMethods::drawWavetablePath (g, waterfall, path, tableIndex, isStereo, currentTableIndex, numTables);
}

juce::Image Laf::createIcon (int messageType)
{
    // Built before the script check because it serves twice: as the result when there is no script
    // object, and as an input to the scripted drawing below.
    const auto defaultIcon = MessageWithIcon::LookAndFeelMethods::createIcon (messageType);

    // No function look-up: the script hears of every icon while there is an object.
    if (! hasScriptObject (*this))
        return defaultIcon;

    // The callback draws into the Graphics it is given, not one from a paint call, and passes null
    // where the other methods have a component. Its bool result tells the helper whether the
    // script drew. getDynamicObject() gives null when the var holds no dynamic object.
    return LP::drawAlertWindowIcon (messageType, defaultIcon, [this] (juce::Graphics& g, const juce::var& properties) {
        return drawWithScript (g, Names::drawAlertWindowIcon, properties.getDynamicObject(), nullptr);
    });
}
} // namespace norvo::ScriptingObjects
