/*
 * Ties a script waveform to a display picked once, in the constructor, by whether the connected
 * processor is a sampler. Property changes enter through updateComponent and go to the display or,
 * for the processor and the sample index, to updateComplexDataConnection. In the sampler case a
 * listener polls for the played sound, reacts to map changes and turns dragged ranges into sample
 * properties. The sampler may be deleted on another thread, so after construction the listener
 * reaches it through a ModuleJobGate job, and the sound list is read under the sampler's sound
 * lock.
 */
#include "scripting/content/views/AudioWaveformWrapper.h"

#include "base/SaturatingCast.h"
#include "scripting/content/laf/CSSLaf.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "norvoscript/ApiClass.h"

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

// Walks the whole tree below c, because edges can sit deeper than its direct children. c itself is
// not tested.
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

// The component is in place before initAllProperties, since updateComponent skips its display work
// while getDisplay() is null. The edges and the thumbnail get their look after that, and the
// destructor takes both back.
AudioWaveformWrapper::AudioWaveformWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* w = getWaveform();
    // sampler is a raw pointer taken from held, so held has to stay in scope for as long as
    // sampler is used.
    const auto held = w != nullptr ? w->holdConnectedProcessor() : ControlConnection::Use();
    auto* sampler = held.as<ModulatorSampler>();

    if (sampler != nullptr)
    {
        auto display = std::make_unique<SamplerSoundWaveform> (sampler);
        display->setName (w->getName().toString());

        // The range the user drags is the sound's sample range.
        if (auto* area = display->getSampleArea (SamplerSoundWaveform::SampleArea::Playback))
        {
            // Must come before the SamplerListener is made: its constructor registers for area
            // changes only if this area is already enabled, and without that a drag would never
            // reach rangeChanged.
            area->setAreaEnabled (true);
            area->getLeftEdge().setInterceptsMouseClicks (true, true);
            area->getRightEdge().setInterceptsMouseClicks (true, true);
        }

        display->startTimer (30);
        samplerListener = std::make_unique<SamplerListener> (*sampler, *display);
        component = std::move (display);
    }
    else
    {
        auto display = std::make_unique<MultiChannelAudioBufferDisplay>();

        if (w != nullptr)
            display->setName (w->getName().toString());

        component = std::move (display);
    }

    if (w != nullptr)
        w->addSourceListener (&getInlet());

    initAllProperties();

    auto* d = getDisplay();

    // A style sheet draws the range handles too.
    if (auto* css = dynamic_cast<ScriptingObjects::CSSLaf*> (getOwnedLookAndFeel()))
        forEachEdge (*d, [css] (juce::ResizableEdgeComponent& e) { e.setLookAndFeel (css); });

    if (auto* laf = findEditorLookAndFeel<NorvoAudioThumbnail::LookAndFeelMethods>())
        d->getThumbnail().setLookAndFeel (laf);
}

// The listener goes first, so its timer stops and it leaves the map and the display while the
// display still exists. The looks are cleared next, because JUCE components must not keep pointing
// at a LookAndFeel that may be deleted before them.
AudioWaveformWrapper::~AudioWaveformWrapper()
{
    samplerListener.reset();

    if (auto* w = getWaveform())
        w->removeSourceListener (&getInlet());

    if (auto* d = getDisplay())
    {
        d->getThumbnail().setLookAndFeel (nullptr);
        forEachEdge (*d, [] (juce::ResizableEdgeComponent& e) { e.setLookAndFeel (nullptr); });
    }
}

// Null when the script component is missing or of another type; the callers here check for it.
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
        // Works on a copy of the options and sets it back whole, so the other render options keep
        // their values.
        auto options = d->getThumbnail().getRenderOptions();
        options.drawHorizontalLines = (bool) newValue;
        d->getThumbnail().setRenderOptions (options);
        d->getThumbnail().repaint();
    }
    else if (id == K::enableRange)
        updateRangeSwitch ((bool) newValue);

    // These two properties exist only for the buffer display; with a sampler the cast gives null
    // and they are ignored.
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

// Handles the case of a sampler shown by a SamplerSoundWaveform; everything else goes to the base
// class. That includes a sampler connected after construction, because the display type is not
// chosen again.
void AudioWaveformWrapper::updateComplexDataConnection()
{
    auto* w = getWaveform();
    const auto held = w != nullptr ? w->holdConnectedProcessor() : ControlConnection::Use();
    auto* sampler = held.as<ModulatorSampler>();
    auto* waveform = dynamic_cast<SamplerSoundWaveform*> (getComponent());

    if (sampler == nullptr || waveform == nullptr)
    {
        ScriptCreatedComponentWrapper::updateComplexDataConnection();
        return;
    }

    const int soundIndex = saturatingInt (w->getScriptObjectProperty (K::sampleIndex));

    // Told before the early return below, so that -1 also reaches the listener and switches it to
    // following the played sound.
    if (samplerListener != nullptr)
        samplerListener->setFixedIndex (soundIndex);

    if (soundIndex == -1 || soundIndex == lastSampleIndex)
        return;

    // The temporary counted pointer lives until the end of this statement, so the sound cannot be
    // freed during the call.
    waveform->setSoundToDisplay (getSamplerSound (*sampler, soundIndex).get());
    lastSampleIndex = soundIndex;
}

// One read lock covers both the count check and the access, so the list cannot shrink in between.
// With 5 sounds, 0 to 4 are valid, while -1 and 5 give null. The result is counted and stays
// usable after the lock is released.
ModulatorSamplerSound::Ptr AudioWaveformWrapper::getSamplerSound (ModulatorSampler& sampler, int index)
{
    const SpinReadWriteLock::ReadScope sl (sampler.getSoundLock());

    if (! juce::isPositiveAndBelow (index, sampler.getNumSounds()))
        return nullptr;

    return dynamic_cast<ModulatorSamplerSound*> (sampler.getSound (index).get());
}

//==============================================================================
AudioWaveformWrapper::SamplerListener::SamplerListener (ModulatorSampler& s, SamplerSoundWaveform& d)
    : Processor::OtherListener (&s, Processor::ContentChanged), sampler (&s), display (&d)
{
    s.getSampleMap().addListener (this);

    if (auto* area = d.getSampleArea (SamplerSoundWaveform::SampleArea::Playback); area != nullptr && area->isAreaEnabled())
        d.addAreaListener (this);

    // A voice start tells the message thread nothing: the played sound is looked for here.
    startTimer (30);
}

AudioWaveformWrapper::SamplerListener::~SamplerListener()
{
    stopTimer();
    currentSound = nullptr;

    // The SafePointer is null if the display was deleted before this listener.
    if (display != nullptr)
        display->removeAreaListener (this);

    // The map goes with its sampler, which a script's builder may delete on its thread.
    const ModuleJobGate::ScopedJob job (sampler);

    if (auto* s = dynamic_cast<ModulatorSampler*> (job.getModule()))
        s->getSampleMap().removeListener (this);
}

ModulatorSamplerSound::Ptr AudioWaveformWrapper::SamplerListener::findPlayedSound() const
{
    // Held as a job while read: a script's builder may delete the sampler on its thread.
    const ModuleJobGate::ScopedJob job (sampler);
    auto* s = dynamic_cast<ModulatorSampler*> (job.getModule());
    const auto* played = s != nullptr ? s->getDisplaySound() : nullptr;

    if (played == nullptr)
        return nullptr;

    return findSound (*s, played);
}

// Serves two callers: findPlayedSound turns a raw pointer into a counted one, and showFixedSound
// asks whether the followed sound is still in the list. Null means it is not there.
ModulatorSamplerSound::Ptr AudioWaveformWrapper::SamplerListener::findSound (ModulatorSampler& s, const ModulatorSamplerSound* wanted)
{
    // The pointer is only compared: the counted sound comes from the sampler's list.
    const SpinReadWriteLock::ReadScope sl (s.getSoundLock());

    for (int i = 0; i < s.getNumSounds(); ++i)
        if (auto sound = s.getSound (i); sound.get() == wanted)
            return dynamic_cast<ModulatorSamplerSound*> (sound.get());

    return nullptr;
}

// Runs on each timer tick and on the sampler's change message; does nothing while a fixed index is
// set.
void AudioWaveformWrapper::SamplerListener::showPlayedSound()
{
    if (! followPlayedSound || display == nullptr)
        return;

    // The sampler forgets the sound when its voice ends: the display keeps the last one.
    auto played = findPlayedSound();

    // Without the comparison with currentSound, every tick during a held note would hand the same
    // sound to the display again.
    if (played == nullptr || played == currentSound)
        return;

    // The member takes its count first, so the sound outlives the local pointer while it is on
    // display.
    currentSound = played;
    display->setSoundToDisplay (currentSound.get());
}

// Answers the map callbacks. Any of them can mean that an index now holds another sound, or none,
// so nothing found earlier is reused.
void AudioWaveformWrapper::SamplerListener::showFixedSound()
{
    const ModuleJobGate::ScopedJob job (sampler);
    auto* s = dynamic_cast<ModulatorSampler*> (job.getModule());

    if (s == nullptr || display == nullptr)
        return;

    // A followed sound that left the map is not shown on.
    if (fixedIndex == -1)
    {
        if (currentSound != nullptr && findSound (*s, currentSound.get()) == nullptr)
        {
            currentSound = nullptr;
            display->setSoundToDisplay (nullptr);
        }

        return;
    }

    // Looked up afresh: with fixedIndex 4 and a new map of 3 sounds the result is null, and the
    // display is given no sound.
    currentSound = getSamplerSound (*s, fixedIndex);
    display->setSoundToDisplay (currentSound.get());
}

// Redraws the ranges when a range property of the shown sound changes, whoever changed it. Other
// properties and other sounds are ignored.
void AudioWaveformWrapper::SamplerListener::samplePropertyWasChanged (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var&)
{
    namespace SK = SampleKeys;
    static const juce::Identifier rangeIds[] = { SK::SampleStart, SK::SampleEnd, SK::SampleStartMod, SK::LoopStart, SK::LoopEnd, SK::LoopXFade, SK::LoopEnabled, SK::ReleaseStart };

    // The null test on sound matters: a display without a sound would otherwise match a null
    // sound.
    if (display == nullptr || sound == nullptr || sound != display->getCurrentSound())
        return;

    if (std::find (std::begin (rangeIds), std::end (rangeIds), id) != std::end (rangeIds))
        display->updateRanges (nullptr);
}

// Writes the dragged area into the shown sound. Calls from another display or with an area index
// out of range are dropped.
void AudioWaveformWrapper::SamplerListener::rangeChanged (AudioDisplayComponent* d, int changedArea)
{
    namespace SK = SampleKeys;

    if (display == nullptr || d != display.getComponent() || ! juce::isPositiveAndBelow (changedArea, display->getNumSampleAreas()))
        return;

    // The display only hands out a const sound, but the edit has to change it.
    auto* sound = const_cast<ModulatorSamplerSound*> (display->getCurrentSound());

    if (sound == nullptr)
        return;

    // One drag, one undo step.
    const ModuleJobGate::ScopedJob job (sampler);

    // Begins the transaction before the first write, so the two to four property changes below
    // share it. history is released after this statement, while job lasts to the end of the
    // method.
    if (auto* s = dynamic_cast<ModulatorSampler*> (job.getModule()); s != nullptr)
        if (const ScopedUndo history (s->getSampleUndoManager()); history.get() != nullptr)
            history->beginNewTransaction();

    // Copied before any write, because a property change can come back through
    // samplePropertyWasChanged, which updates the display's ranges.
    const auto r = display->getSampleArea (changedArea)->getSampleRange();
    const int start = r.getStart();
    const int end = r.getEnd();

    // Pulls the loop into the new range and keeps its end from falling before its start. With a
    // range of 1000 to 5000, a loop of 500 to 8000 becomes 1000 to 5000 and one of 2000 to 3000
    // stays. If the range starts at 4000, that second loop collapses to 4000 to 4000.
    if ((bool) sound->getSampleProperty (SK::LoopEnabled))
    {
        const int oldLoopStart = sound->getSamplePropertyAsInt (SK::LoopStart);
        const int oldLoopEnd = sound->getSamplePropertyAsInt (SK::LoopEnd);
        const int loopStart = juce::jmax (start, oldLoopStart);

        sound->setSampleProperty (SK::LoopStart, loopStart, true);
        sound->setSampleProperty (SK::LoopEnd, juce::jmax (loopStart, juce::jmin (end, juce::jmax (oldLoopEnd, oldLoopStart))), true);
    }

    sound->setSampleProperty (SK::SampleStart, start, true);
    sound->setSampleProperty (SK::SampleEnd, end, true);
    display->updateRanges (nullptr);
}

//==============================================================================
void AudioWaveformWrapper::updateColours()
{
    // Sets all the colours whichever one changed. The background belongs to the display and the
    // other three to its thumbnail, a component of its own, so both are repainted.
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

// The edges are separate components, so they are switched together with the area; otherwise they
// would still take clicks on a disabled range. Does nothing if the display has no area 0.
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
