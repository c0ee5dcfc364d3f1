/*
 * Turns a sampler sound into a reader for the thumbnail and lays the playback, start modulation,
 * loop and crossfade regions over the waveform. setSoundToDisplay() drives this: it drops the old
 * state, opens and hands over the reader, then has updateRanges() derive the regions from the
 * sound's properties. currentSound is the shared state; it is null when nothing can be shown, and
 * the getters then return neutral values. Meanwhile timerCallback() polls the sampler for the
 * playback position and the start marker, which paint() turns into pixels. A listener on the
 * sample map keeps the crossfade gamma current.
 */
#include "ui/toolkit/views/SamplerSoundWaveform.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolKeys.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <cmath>

namespace norvo
{
namespace SK = SampleKeys;

namespace
{
const juce::Colour startLineColour (0xFF5E892F), startShadeColour (0x4C5E892F);
const juce::Colour releaseColour (0xB2944891), releaseFadeColour (0x33944891);

// To the nearest pixel, halves to the even one: the floating-point default, unlike roundToInt.
int roundHalfToEven (double v)
{
    return (int) std::nearbyint (v);
}
} // namespace

SamplerSoundWaveform::SamplerSoundWaveform (ModulatorSampler* s) : sampler (s)
{
    // Added in index order, because the other methods look the areas up as areas[SampleArea::...].
    for (int i = 0; i < SampleArea::numAreas; ++i)
        addSampleArea (i);

    setColour (backgroundColour, juce::Colour (0xFF383838));

    if (s != nullptr)
        s->addDeleteListener (this);
}

SamplerSoundWaveform::~SamplerSoundWaveform()
{
    stopTimer();

    if (auto* s = sampler.get())
        s->removeDeleteListener (this);

    watchedSampleMap.removeListener (this);
}

void SamplerSoundWaveform::setGainFactor (float newGainFactor)
{
    // Only stored here: setSoundToDisplay() multiplies it into the display gain, so a new factor
    // shows when a sound is next set.
    gainFactor = std::isfinite (newGainFactor) ? newGainFactor : 1.0f;
}

void SamplerSoundWaveform::setSoundToDisplay (ModulatorSamplerSound* sound, int micIndex)
{
    if (getPlaybackPosition() != 0.0)
    {
        setPlaybackPosition (0.0);
        SafeAsyncCall::repaint<juce::Component> (this);
    }

    // Cleared before anything can fail, so that after the early return below getSampleRate() gives
    // -1 and getNumShownSamples() gives 0.
    sampleCount = 0;
    sampleRate = 0.0;
    timeLabel.lengthInSamples = 0.0;
    timeLabel.sampleRate = 0.0;
    currentSound = sound;

    // A ValueTree that is assigned to takes its listeners along to the new tree, so the listener
    // is removed before the handle changes and added again afterwards.
    watchedSampleMap.removeListener (this);
    watchedSampleMap = {};

    if (auto* s = getSampler())
    {
        watchedSampleMap = s->getSampleMapTree();
        watchedSampleMap.addListener (this);
        setCrossfadeGamma (watchedSampleMap.getProperty (SampleMapKeys::CrossfadeGamma, 1.0));
    }

    // Every mic position has to be loaded, not just the one on display; one missing or purged
    // stream blanks the waveform.
    const auto showable = [] (const ModulatorSamplerSound* snd) {
        if (snd == nullptr || snd->isPurged() || snd->getNumMultiMicSamples() == 0)
            return false;

        for (int m = 0; m < snd->getNumMultiMicSamples(); ++m)
        {
            auto* stream = snd->getSound (m);

            if (stream == nullptr || stream->isMissing() || stream->isPurged())
                return false;
        }

        return true;
    };

    std::unique_ptr<juce::AudioFormatReader> reader;

    if (showable (sound))
    {
        // An out-of-range index falls back to the first mic position, which exists because
        // showable() rejects sounds without any.
        if (! juce::isPositiveAndBelow (micIndex, sound->getNumMultiMicSamples()))
            micIndex = 0;

        reader = sound->createAudioReader (micIndex);
    }

    if (reader == nullptr || reader->sampleRate <= 0.0)
    {
        // Reset to null so that the timer, the markers and updateRanges() treat a sound without a
        // usable reader as no sound at all.
        currentSound = nullptr;

        for (auto* a : areas)
            a->setBounds ({});

        thumbnail->clear();
        repaint();
        return;
    }

    // The edges that can be dragged follow the direction the sample plays in.
    const bool reversed = sound->getSound (micIndex)->isReversed();
    areas[SampleArea::StartModulation]->getLeftEdge().setVisible (reversed);
    areas[SampleArea::StartModulation]->getRightEdge().setVisible (! reversed);
    areas[SampleArea::LoopCrossfade]->getLeftEdge().setVisible (! reversed);
    areas[SampleArea::LoopCrossfade]->getRightEdge().setVisible (reversed);
    areas[SampleArea::StartModulation]->setReversed (reversed);
    areas[SampleArea::LoopCrossfade]->setReversed (reversed);

    // Read now, because the reader is moved into the thumbnail below and is null after that.
    const auto length = reader->lengthInSamples;
    const auto rate = reader->sampleRate;
    // Normalisation, volume and the extra factor multiply: a normalised gain of 2, a volume of 0
    // dB and a factor of 1.5 give 3. Volumes of -100 dB or less count as silence. getDisplayGain()
    // reads currentSound, which must be set by now.
    const auto gain = getDisplayGain() * juce::Decibels::decibelsToGain ((float) sound->getSampleProperty (SK::Volume), -100.0f) * gainFactor;

    auto options = thumbnail->getRenderOptions();
    options.displayGain = gain;

    if (gain != 1.0f)
        options.scaleVertically = false;

    // The options go first, so the build for the new reader already uses this sound's gain.
    thumbnail->setRenderOptions (options);
    thumbnail->setReader (std::move (reader));

    sampleCount = length;
    sampleRate = rate;

    // The file's rate is cached in the sample once a reader opened; the label reads it there.
    auto* first = sound->getSound (0);

    // Not null here: showable() has checked every stream.
    if (first->getSampleRate() <= 0.0)
        first->openFileHandles();

    timeLabel.lengthInSamples = (double) first->getSampleLength();
    timeLabel.sampleRate = first->getSampleRate() > 0.0 ? first->getSampleRate() : rate;
    updateRanges (nullptr);
}

void SamplerSoundWaveform::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    // Listeners also hear about changes in child trees; the comparison lets through only the
    // sample map itself.
    if (tree == watchedSampleMap && id == SampleMapKeys::CrossfadeGamma)
        setCrossfadeGamma (tree.getProperty (id));
}

void SamplerSoundWaveform::setCrossfadeGamma (const juce::var& value)
{
    const auto g = (float) value;
    // Finiteness is tested before clamping because NaN would pass through jlimit unchanged. A
    // value of 20 becomes 16, and 0.05 becomes 0.125.
    areas[SampleArea::LoopCrossfade]->setGamma (juce::jlimit (0.125f, 16.0f, std::isfinite (g) ? g : 1.0f));
    areas[SampleArea::LoopCrossfade]->repaint();
}

double SamplerSoundWaveform::getSampleRate() const
{
    return currentSound != nullptr && sampleRate > 0.0 ? sampleRate : -1.0;
}

float SamplerSoundWaveform::getDisplayGain() const
{
    if (currentSound == nullptr || ! currentSound->isNormalized())
        return 1.0f;

    const auto g = currentSound->getNormalizedGain();
    // A normalised gain of -1 is taken as no gain, so the waveform keeps its plain height.
    return g == -1.0f ? 1.0f : g;
}

// Needs a current sound, which it dereferences unchecked; updateRanges() tests for it first.
void SamplerSoundWaveform::setAreaRangeFromSound (int areaIndex)
{
    auto* a = areas[areaIndex];
    const auto& s = *currentSound;
    const auto get = [&s] (const juce::Identifier& id) { return s.getSamplePropertyAsInt (id); };
    const bool looped = get (SK::LoopEnabled) != 0;
    // An end before the start gives an empty range: 500 to 200 becomes 500 to 500.
    const auto range = [] (int start, int end) { return juce::Range<int> (start, juce::jmax (start, end)); };

    switch (areaIndex)
    {
        case SampleArea::Playback:
        {
            // An end of 0 or less means the end of the file, so this case needs sampleCount to be
            // set already.
            const int end = get (SK::SampleEnd);
            a->setSampleRange (range (get (SK::SampleStart), end > 0 ? end : (int) sampleCount));
            a->setAreaEnabled (true);
            break;
        }
        case SampleArea::StartModulation:
        {
            const int start = get (SK::SampleStart);
            a->setSampleRange (range (start, start + get (SK::SampleStartMod)));
            a->setAreaEnabled (get (SK::SampleStartMod) > 0);
            break;
        }
        case SampleArea::Loop:
            a->setSampleRange (range (get (SK::LoopStart), get (SK::LoopEnd)));
            a->setAreaEnabled (looped);
            break;
        case SampleArea::LoopCrossfade:
        {
            // The crossfade leads up to the loop start: a loop start of 10000 with a fade of 2000
            // covers 8000 to 10000.
            const int loopStart = get (SK::LoopStart);
            a->setSampleRange (range (loopStart - get (SK::LoopXFade), loopStart));
            a->setAreaEnabled (looped && get (SK::LoopXFade) > 0);
            break;
        }
        default: break;
    }
}

void SamplerSoundWaveform::updateRanges (SampleArea* areaToSkip)
{
    if (currentSound == nullptr)
    {
        refreshSampleAreaBounds (areaToSkip);
        return;
    }

    for (int i = 0; i < areas.size(); ++i)
        setAreaRangeFromSound (i);

    refreshSampleAreaBounds (nullptr);

    // Runs after the loop above, which has just set the enabled flags.
    for (auto* a : areas)
        a->setVisible (a->isAreaEnabled());
}

int SamplerSoundWaveform::getNumShownSamples() const
{
    const auto rate = getSampleRate();
    // For example, 2 seconds at 48000 Hz give 96000. Callers test for 0 before they divide by it.
    return rate > 0.0 ? (int) (rate * thumbnail->getTotalLength()) : 0;
}

int SamplerSoundWaveform::getSampleStartMarkerX() const
{
    const auto* start = areas[SampleArea::StartModulation];

    if (getNumShownSamples() == 0 || start->getSampleRange().isEmpty() || sampleStartMarker == -1.0)
        return -1;

    const auto origin = getLocalPoint (start->getParentComponent(), start->getPosition());
    // The marker is a fraction of the area's width: 0.25 of 200 pixels in an area starting at x =
    // 40 gives 90. The area's position is relative to its parent, hence the conversion above.
    return (int) ((double) start->getWidth() * sampleStartMarker) + origin.x;
}

SamplerSoundWaveform::ReleaseMarker SamplerSoundWaveform::getReleaseMarker() const
{
    ReleaseMarker m;
    auto* s = getSampler();
    const int n = getNumShownSamples();

    if (currentSound == nullptr || s == nullptr || n == 0)
        return m;

    const int releaseStart = currentSound->getSamplePropertyAsInt (SK::ReleaseStart);
    const auto options = s->getReleaseStartOptions();

    if (releaseStart == 0 || options == nullptr)
        return m;

    const auto w = (double) getWidth();
    const auto h = (float) getHeight();
    // Samples scale to pixels by width over shown samples: with 800 pixels for 96000 samples, a
    // release start of 48000 lands at x = 400.
    const auto x = (float) roundHalfToEven ((double) releaseStart * w / (double) n);
    const auto fadeWidth = (float) roundHalfToEven ((double) options->releaseFadeTime * w / (double) n);

    m.line = { x, 0.0f, 1.0f, h };
    m.tab = { x, 0.0f, 30.0f, 7.0f };
    m.fade = { x, 0.0f, fadeWidth, h };

    // The curve's bounds, its control point included, fill the fade region.
    m.curve.startNewSubPath (0.0f, 0.0f);
    // Built in a unit square and stretched afterwards. A fadeGamma of 1 puts the control point at
    // 0.5, a straight line; larger values pull it towards 0 and bend the curve.
    m.curve.quadraticTo (0.5f, std::pow (2.0f, -options->fadeGamma), 1.0f, 1.0f);

    // Stretching needs a region with a size and finite bounds, and a strongly negative fadeGamma
    // can overflow the power. Without them the curve stays empty while the line and tab remain.
    if (fadeWidth > 0.0f && h > 0.0f && m.curve.getBounds().isFinite())
        m.curve.applyTransform (m.curve.getTransformToScaleToFit (m.fade, false));
    else
        m.curve.clear();

    return m;
}

void SamplerSoundWaveform::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColour));

    const int x = getSampleStartMarkerX();

    if (x < 0)
        return;

    const int h = getHeight();

    if (h > 2)
    {
        g.setColour (startLineColour);
        g.fillRect (juce::Rectangle<float> ((float) x, 1.0f, 1.0f, (float) (h - 2)));
    }

    g.setColour (startShadeColour);
    // A band of 10 pixels around the marker, kept from starting left of the component: x = 100
    // covers 95 to 105, x = 3 covers 0 to 10.
    g.fillRect (juce::jmax (x, 5) - 5, 1, 10, h - 2);
}

void SamplerSoundWaveform::paintOverChildren (juce::Graphics& g)
{
    AudioDisplayComponent::paintOverChildren (g);

    const auto m = getReleaseMarker();

    if (m.isEmpty())
        return;

    g.setColour (releaseColour);

    if (getHeight() > 0)
        g.fillRect (m.line);

    g.fillRect (m.tab);
    g.setColour (releaseFadeColour);
    g.fillRect (m.fade);
    g.setColour (releaseColour);
    g.strokePath (m.curve, juce::PathStrokeType (1.0f));
}

void SamplerSoundWaveform::timerCallback()
{
    auto* s = getSampler();

    if (s == nullptr)
        return;

    auto* mc = s->getMainController();
    const bool nowActive = mc != nullptr && (int) mc->getPreviewBufferPosition() >= 1;

    if (nowActive != active)
    {
        active = nowActive;
        repaint();
    }

    // Another sound playing, or none: the position goes, the start marker stays where it was.
    const auto* playing = s->getDisplaySound();

    // While the preview plays, the position is followed even if the sampler's display sound is a
    // different one.
    if (currentSound == nullptr || (! active && playing != currentSound.get()))
    {
        if (getPlaybackPosition() != 0.0)
        {
            setPlaybackPosition (0.0);
            SafeAsyncCall::repaint<juce::Component> (this);
        }

        return;
    }

    const auto start = s->getSampleStartDisplay();
    const auto* first = currentSound->getSound (0);
    // A reversed sample starts from the right, so the fraction is mirrored: 0.2 becomes 0.8.
    sampleStartMarker = first != nullptr && first->isReversed() ? 1.0 - start : start;

    const auto position = juce::jmax (0.0, s->getDisplayPosition());

    // Repaints only when the position moved, so an idle sampler causes no drawing on each tick.
    if (position != getPlaybackPosition())
    {
        setPlaybackPosition (position);
        SafeAsyncCall::repaint<juce::Component> (this);
    }
}
} // namespace norvo
