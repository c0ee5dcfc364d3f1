#include "scripting/content/laf/LafDisplayKeys.h"
#include "scripting/content/laf/LafDisplayProperties.h"
#include "scripting/content/laf/ScriptedLaf.h"

namespace norvo::ScriptingObjects
{
namespace
{
namespace Names = LafFunctionNames;

// The function draws when one is registered and the draw call drew; the property object is built
// only then.
template <typename Build>
bool drawnByScript (Laf& laf, juce::Graphics& g, const juce::Identifier& name, juce::Component* c, Build&& build)
{
    return laf.hasScriptFunction (name) && laf.drawWithScript (g, name, build(), c);
}

// The script processor whose Path objects the property objects hold.
Processor* scriptProcessorOf (const Laf& laf)
{
    auto* o = laf.getScriptLookAndFeel();
    return o != nullptr ? o->getOwningProcessor() : nullptr;
}
} // namespace

//==============================================================================
void Laf::drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph)
{
    if (! drawnByScript (*this, g, Names::drawAhdsrBackground, &graph, [&] { return LafProperties::ahdsrBackground (graph); }))
        AhdsrGraph::LookAndFeelMethods::drawAhdsrBackground (g, graph);
}

void Laf::drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& p, bool isActive)
{
    if (! drawnByScript (*this, g, Names::drawAhdsrPath, &graph,
                         [&] { return LafProperties::ahdsrPath (scriptProcessorOf (*this), graph, p, isActive); }))
        AhdsrGraph::LookAndFeelMethods::drawAhdsrPath (g, graph, p, isActive);
}

void Laf::drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> position)
{
    if (! drawnByScript (*this, g, Names::drawAhdsrBall, &graph, [&] { return LafProperties::ahdsrBall (graph, position); }))
        AhdsrGraph::LookAndFeelMethods::drawAhdsrBall (g, graph, position);
}

void Laf::drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, MidiFileDragAndDropper& dropper)
{
    if (! drawnByScript (*this, g, Names::drawMidiDropper, &dropper, [&] { return LafProperties::midiDropper (dropper, area, text); }))
        MidiFileDragAndDropper::LookAndFeelMethods::drawMidiDropper (g, area, text, dropper);
}

//==============================================================================
void Laf::drawThumbnailBackground (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area)
{
    if (! drawnByScript (*this, g, Names::drawThumbnailBackground, &th,
                         [&] { return LafProperties::thumbnailBackground (th, areaIsEnabled, area); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailBackground (g, th, areaIsEnabled, area);
}

void Laf::drawThumbnailPath (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path)
{
    if (! drawnByScript (*this, g, Names::drawThumbnailPath, &th,
                         [&] { return LafProperties::thumbnailPath (scriptProcessorOf (*this), th, areaIsEnabled, path); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailPath (g, th, areaIsEnabled, path);
}

void Laf::drawThumbnailText (juce::Graphics& g, NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area)
{
    if (! drawnByScript (*this, g, Names::drawThumbnailText, &th, [&] { return LafProperties::thumbnailText (th, text, area); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailText (g, th, text, area);
}

void Laf::drawThumbnailRange (juce::Graphics& g, NorvoAudioThumbnail& th, juce::Rectangle<float> area, int areaIndex, juce::Colour c,
                              bool areaEnabled)
{
    if (! drawnByScript (*this, g, Names::drawThumbnailRange, &th,
                         [&] { return LafProperties::thumbnailRange (th, area, areaIndex, c, areaEnabled); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailRange (g, th, area, areaIndex, c, areaEnabled);
}

void Laf::drawThumbnailRuler (juce::Graphics& g, NorvoAudioThumbnail& th, int xPosition)
{
    if (! drawnByScript (*this, g, Names::drawThumbnailRuler, &th, [&] { return LafProperties::thumbnailRuler (th, xPosition); }))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailRuler (g, th, xPosition);
}

NorvoAudioThumbnail::RenderOptions Laf::getThumbnailRenderOptions (NorvoAudioThumbnail&, const NorvoAudioThumbnail::RenderOptions& current)
{
    if (! hasScriptFunction (Names::getThumbnailRenderOptions))
        return current;

    const auto result = callValueFunction (Names::getThumbnailRenderOptions, juce::var (LafProperties::renderOptions (current).get()));
    return LafProperties::readRenderOptions (result, current);
}

//==============================================================================
void Laf::drawKeyboardBackground (juce::Graphics& g, juce::Component& keyboard, int width, int height)
{
    if (! drawnByScript (*this, g, Names::drawKeyboardBackground, &keyboard,
                         [&] { return LafProperties::keyboardBackground (width, height); }))
        CustomKeyboardLookAndFeelBase::drawKeyboardBackground (g, keyboard, width, height);
}

void Laf::drawWhiteNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g, int x, int y, int w,
                         int h, bool isDown, bool isOver)
{
    if (! drawnByScript (*this, g, Names::drawWhiteNote, &keyboard,
                         [&] { return LafProperties::keyboardNote (state, noteNumber, { x, y, w, h }, isDown, isOver); }))
        CustomKeyboardLookAndFeelBase::drawWhiteNote (state, keyboard, noteNumber, g, x, y, w, h, isDown, isOver);
}

void Laf::drawBlackNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g, int x, int y, int w,
                         int h, bool isDown, bool isOver)
{
    if (! drawnByScript (*this, g, Names::drawBlackNote, &keyboard,
                         [&] { return LafProperties::keyboardNote (state, noteNumber, { x, y, w, h }, isDown, isOver); }))
        CustomKeyboardLookAndFeelBase::drawBlackNote (state, keyboard, noteNumber, g, x, y, w, h, isDown, isOver);
}

//==============================================================================
void Laf::drawAnalyserBackground (juce::Graphics& g, RingBufferComponentBase& display, juce::Rectangle<float> area)
{
    auto* c = display.getComponent();

    if (c == nullptr || ! drawnByScript (*this, g, Names::drawAnalyserBackground, c, [&] { return LafProperties::analyserBackground (*c, area); }))
        RingBufferComponentBase::LookAndFeelMethods::drawAnalyserBackground (g, display, area);
}

void Laf::drawAnalyserPath (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& p)
{
    auto* c = display.getComponent();

    if (c == nullptr
        || ! drawnByScript (*this, g, Names::drawAnalyserPath, c, [&] { return LafProperties::analyserPath (scriptProcessorOf (*this), *c, p); }))
        RingBufferComponentBase::LookAndFeelMethods::drawAnalyserPath (g, display, p);
}

void Laf::drawAnalyserGrid (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& grid)
{
    auto* c = display.getComponent();

    if (c == nullptr
        || ! drawnByScript (*this, g, Names::drawAnalyserGrid, c, [&] { return LafProperties::analyserGrid (scriptProcessorOf (*this), *c, grid); }))
        RingBufferComponentBase::LookAndFeelMethods::drawAnalyserGrid (g, display, grid);
}

void Laf::drawMatrixPeakMeter (juce::Graphics& g, const float* peaks, const float* maxPeaks, int numChannels, bool isVertical,
                               float segmentSize, float paddingSize, juce::Component& meter)
{
    if (! drawnByScript (*this, g, Names::drawMatrixPeakMeter, &meter, [&] {
            return LafProperties::matrixPeakMeter (meter, peaks, maxPeaks, numChannels, isVertical, segmentSize, paddingSize);
        }))
        MatrixPeakMeter::LookAndFeelMethods::drawMatrixPeakMeter (g, peaks, maxPeaks, numChannels, isVertical, segmentSize, paddingSize,
                                                                  meter);
}

void Laf::drawWavetableBackground (juce::Graphics& g, WaterfallComponent& waterfall, bool isEmpty)
{
    if (! drawnByScript (*this, g, Names::drawWavetableBackground, &waterfall,
                         [&] { return LafProperties::wavetableBackground (waterfall, isEmpty); }))
        WaterfallComponent::LookAndFeelMethods::drawWavetableBackground (g, waterfall, isEmpty);
}

void Laf::drawWavetablePath (juce::Graphics& g, WaterfallComponent& waterfall, const juce::Path& path, int tableIndex, bool isStereo,
                             int currentTableIndex, int numTables)
{
    if (! drawnByScript (*this, g, Names::drawWavetablePath, &waterfall, [&] {
            return LafProperties::wavetablePath (scriptProcessorOf (*this), waterfall, path, tableIndex, isStereo, currentTableIndex, numTables);
        }))
        WaterfallComponent::LookAndFeelMethods::drawWavetablePath (g, waterfall, path, tableIndex, isStereo, currentTableIndex, numTables);
}

juce::Image Laf::createIcon (int messageType)
{
    const auto defaultIcon = MessageWithIcon::LookAndFeelMethods::createIcon (messageType);

    // No function look-up: the script hears of every icon while there is an object.
    if (getScriptLookAndFeel() == nullptr)
        return defaultIcon;

    return LafProperties::drawAlertWindowIcon (messageType, defaultIcon, [this] (juce::Graphics& g, const juce::var& properties) {
        return drawWithScript (g, Names::drawAlertWindowIcon, properties.getDynamicObject(), nullptr);
    });
}
} // namespace norvo::ScriptingObjects
