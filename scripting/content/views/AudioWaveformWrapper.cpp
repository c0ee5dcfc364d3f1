#include "scripting/content/views/AudioWaveformWrapper.h"

#include "scripting/content/laf/CSSLaf.h"
#include "scripting/engine/ApiClass.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptAudioWaveform::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::AudioWaveformWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;

void forEachEdge (juce::Component& c, const std::function<void (juce::ResizableEdgeComponent&)>& f)
{
    for (auto* child : c.getChildren())
    {
        if (auto* edge = dynamic_cast<juce::ResizableEdgeComponent*> (child))
            f (*edge);

        forEachEdge (*child, f);
    }
}
} // namespace

AudioWaveformWrapper::AudioWaveformWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto display = std::make_unique<MultiChannelAudioBufferDisplay>();

    if (auto* w = getWaveform())
    {
        display->setName (w->getName().toString());
        w->addSourceListener (this);
    }

    component = std::move (display);
    initAllProperties();

    auto* d = getDisplay();

    // A style sheet draws the range handles too.
    if (auto* css = dynamic_cast<ScriptingObjects::CSSLaf*> (getOwnedLookAndFeel()))
        forEachEdge (*d, [css] (juce::ResizableEdgeComponent& e) { e.setLookAndFeel (css); });

    if (auto* laf = findEditorLookAndFeel<NorvoAudioThumbnail::LookAndFeelMethods>())
        d->getThumbnail().setLookAndFeel (laf);
}

AudioWaveformWrapper::~AudioWaveformWrapper()
{
    if (auto* w = getWaveform())
        w->removeSourceListener (this);

    if (auto* d = getDisplay())
    {
        d->getThumbnail().setLookAndFeel (nullptr);
        forEachEdge (*d, [] (juce::ResizableEdgeComponent& e) { e.setLookAndFeel (nullptr); });
    }
}

ScriptingApi::Content::ScriptAudioWaveform* AudioWaveformWrapper::getWaveform() const
{
    return dynamic_cast<ScriptingApi::Content::ScriptAudioWaveform*> (getScriptComponent());
}

void AudioWaveformWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* d = getDisplay();
    auto* w = getWaveform();

    if (d == nullptr || w == nullptr)
        return;

    const auto id = w->getIdFor (propertyIndex);

    if (id == K::enabled)
    {
        if (auto* area = d->getSampleArea (0))
            area->setEnabled ((bool) newValue);
    }
    else if (id == K::tooltip)
        d->setTooltip (newValue.toString());
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour || id == K::itemColour3)
        updateColours();
    else if (id == K::processorId || id == K::sampleIndex)
        updateComplexDataConnection();
    else if (id == K::opaque)
        d->setOpaque ((bool) newValue);
    else if (id == K::showLines)
    {
        auto options = d->getThumbnail().getRenderOptions();
        options.drawHorizontalLines = (bool) newValue;
        d->getThumbnail().setRenderOptions (options);
        d->getThumbnail().repaint();
    }
    else if (id == K::enableRange)
        updateRangeSwitch ((bool) newValue);

    if (auto* buffer = dynamic_cast<MultiChannelAudioBufferDisplay*> (d))
    {
        if (id == K::loadWithLeftClick)
            buffer->setLoadWithLeftClick ((bool) newValue);
        else if (id == K::showFileName)
        {
            buffer->setShowFileName ((bool) newValue);
            buffer->repaint();
        }
    }
}

void AudioWaveformWrapper::updateColours()
{
    auto* d = getDisplay();
    auto* sc = getScriptComponent();

    if (d == nullptr || sc == nullptr)
        return;

    const auto colour = [this] (const juce::Identifier& id) { return getColourProperty (id); };
    auto& thumbnail = d->getThumbnail();

    d->setColour (0, colour (K::bgColour));
    thumbnail.setColour (1, colour (K::itemColour));
    thumbnail.setColour (2, colour (K::itemColour2));
    thumbnail.setColour (3, colour (K::textColour));
    d->repaint();
    thumbnail.repaint();
}

void AudioWaveformWrapper::updateRangeSwitch (bool enabled)
{
    auto* area = getDisplay() != nullptr ? getDisplay()->getSampleArea (0) : nullptr;

    if (area == nullptr)
        return;

    area->setAreaEnabled (enabled);
    area->getLeftEdge().setInterceptsMouseClicks (enabled, enabled);
    area->getRightEdge().setInterceptsMouseClicks (enabled, enabled);
    area->repaint();
}
} // namespace norvo::ScriptCreatedComponentWrappers
