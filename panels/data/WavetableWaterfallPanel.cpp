/*
 * Shows a sound of a wavetable synthesiser as a waterfall, with an index list that names the
 * sounds by root note. createContentComponent builds the view for one sound and gives it a
 * provider, through which it later asks for the current sound and position. The view's
 * displacement is saved and restored with the panel's other properties.
 */
#include "panels/data/WavetableWaterfallPanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/panels/PanelColourIds.h"
#include "ui/toolkit/panels/WaterfallComponent.h"

namespace norvo
{
WavetableWaterfallPanel::WavetableWaterfallPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Identifier WavetableWaterfallPanel::getPanelTypeId() const
{
    return PanelIds::WavetableWaterfall;
}

juce::Identifier WavetableWaterfallPanel::getProcessorTypeId() const
{
    return SynthTypeIds::WavetableSynth;
}

juce::StringArray WavetableWaterfallPanel::fillModuleList()
{
    return getIdsOfModules<WavetableSynth>();
}

// Uses sharps and puts middle C in octave 1: note 60 is "C1" and 61 is "C#1".
juce::String WavetableWaterfallPanel::getRootNoteName (int note)
{
    return juce::MidiMessage::getMidiNoteName (note, true, true, 1);
}

juce::StringArray WavetableWaterfallPanel::fillIndexList()
{
    juce::StringArray names;

    if (auto* synth = dynamic_cast<WavetableSynth*> (getConnectedProcessor()))
        for (auto* s : synth->getDisplayData().sounds)
            if (s != nullptr)
                names.add (getRootNoteName (s->getRootNote()));

    return names;
}

WaterfallComponent* WavetableWaterfallPanel::getWaterfall() const
{
    return dynamic_cast<WaterfallComponent*> (getContentComponent());
}

std::unique_ptr<juce::Component> WavetableWaterfallPanel::createContentComponent (int index)
{
    auto* synth = dynamic_cast<WavetableSynth*> (getConnectedProcessor());

    if (synth == nullptr)
        return nullptr;

    // The bank may be replaced on another thread: the sound is taken from a copy of the list.
    WavetableSound::Ptr sound = synth->getDisplayData().sounds[index];

    // The counted pointer keeps the sound alive after the copied list is gone, even if the bank is
    // replaced meanwhile.
    if (sound == nullptr)
        return nullptr;

    auto* mc = getMainController();
    auto w = std::make_unique<WaterfallComponent> (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr, sound);
    const auto bg = getStyleColour (ColourHolder::bgColour);
    w->setOpaque (bg.isOpaque());
    w->setColour (PanelColourIds::bgColour, bg);
    w->setColour (PanelColourIds::itemColour1, getStyleColour (ColourHolder::itemColour1));
    // The names shift here: the panel's second item colour feeds the waterfall's third.
    w->setColour (PanelColourIds::itemColour3, getStyleColour (ColourHolder::itemColour2));
    w->setColour (PanelColourIds::textColour, getStyleColour (ColourHolder::textColour));

    // The provider may outlive the synth, so it captures a weak reference and the index, not the
    // synth itself. Once the synth is gone it returns a DisplayData nobody has filled in.
    w->displayDataProvider = [module = juce::WeakReference<Processor> (synth), index] {
        WaterfallComponent::DisplayData d;

        // Asked on the interface's timer while a script's builder may delete the synth on its
        // thread: looked up through the gate, it reads as gone or stays whole while read.
        const ModuleJobGate::ScopedJob job (module);

        if (auto* s = dynamic_cast<WavetableSynth*> (job.getModule()))
        {
            auto data = s->getDisplayData();
            d.sound = data.sounds[index];
            d.position = data.position;
        }

        return d;
    };

    return w;
}

juce::var WavetableWaterfallPanel::toDynamicObject() const
{
    auto object = PanelWithProcessorConnection::toDynamicObject();

    // The displacement lives in the view, so it is written, as an array of x and y, only while a
    // waterfall is the content.
    if (auto* w = getWaterfall())
    {
        const auto d = w->getDisplacement();
        storePropertyInObject (object, Displacement, juce::Array<juce::var> { d.x, d.y });
    }

    return object;
}

void WavetableWaterfallPanel::fromDynamicObject (const juce::var& object)
{
    // The base class goes first, as the displacement is applied to whichever waterfall is the
    // content afterwards.
    PanelWithProcessorConnection::fromDynamicObject (object);

    auto* w = getWaterfall();

    if (w == nullptr)
        return;

    const auto v = getPropertyWithDefault (object, Displacement);
    juce::Point<float> d;

    // Anything but an array of two leaves the displacement at 0, 0. A value that is infinite or
    // not a number becomes 0 on its own: 0.5 with infinity gives 0.5, 0.
    if (const auto* a = v.getArray(); a != nullptr && a->size() == 2)
    {
        const auto finiteOrZero = [] (const juce::var& n) {
            const auto f = (float) n;
            return std::isfinite (f) ? f : 0.0f;
        };

        d = { finiteOrZero (a->getReference (0)), finiteOrZero (a->getReference (1)) };
    }

    w->setDisplacement (d);
}

// Displacement is this panel's own addition. It needs its branch here and in getDefaultProperty,
// and other indices belong to the base class.
juce::Identifier WavetableWaterfallPanel::getDefaultablePropertyId (int index) const
{
    return index == Displacement ? PanelIds::Displacement : PanelWithProcessorConnection::getDefaultablePropertyId (index);
}

juce::var WavetableWaterfallPanel::getDefaultProperty (int index) const
{
    if (index == Displacement)
        return juce::Array<juce::var> { 0.25f, 1.0f };

    return PanelWithProcessorConnection::getDefaultProperty (index);
}
} // namespace norvo
