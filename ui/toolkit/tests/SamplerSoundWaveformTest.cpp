#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "ui/toolkit/views/SamplerSoundWaveform.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
namespace SK = SampleKeys;

constexpr int numFrames = 44100;

// A sampler with one second of a sine in its map, shown 400 pixels wide.
struct SamplerSoundWaveformTest : public ::testing::Test
{
    SamplerSoundWaveformTest()
    {
        host.project = &handler;
        mc.setProjectSampleMapSource (&handler);
        mc.prepareToPlay (44100.0, 512);
        sampler = new ModulatorSampler (&mc, "Sampler", 4);
        EXPECT_TRUE (mc.chain->getHandler()->add (sampler, nullptr));
    }

    ~SamplerSoundWaveformTest() override
    {
        display.reset();
        mc.setProjectSampleMapSource (nullptr);
        root.deleteRecursively();
    }

    ModulatorSamplerSound* load (const juce::NamedValueSet& properties)
    {
        const auto f = root.getChildFile ("Samples").getChildFile ("sine.wav");
        juce::AudioBuffer<float> b (1, numFrames);

        for (int i = 0; i < numFrames; ++i)
            b.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));

        f.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, numFrames);
        w.reset();

        auto p = properties;
        p.set (SK::Root, 60);
        p.set (SK::LoKey, 0);
        p.set (SK::HiKey, 127);
        p.set (SK::LoVel, 0);
        p.set (SK::HiVel, 127);
        sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sampleTree (f.getFullPathName(), p) }));
        EXPECT_EQ (sampler->getNumSounds(), 1);
        return dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (0).get());
    }

    SamplerSoundWaveform& show (ModulatorSamplerSound* sound)
    {
        display = std::make_unique<SamplerSoundWaveform> (sampler);
        display->setSize (400, 100);
        display->setSoundToDisplay (sound);
        return *display;
    }

    void setReleaseOptions (int fadeTime, float gamma)
    {
        StreamingHelpers::ReleaseStartOptions::Ptr o = new StreamingHelpers::ReleaseStartOptions();
        o->releaseFadeTime = fadeTime;
        o->fadeGamma = gamma;
        sampler->getSampleMap().setReleaseStartOptions (o);
    }

    juce::File root { juce::File::createTempFile ("waveform-test") };
    brindle::test::TestResourceHost host;
    brindle::test::TestFileHandler handler { host, root };
    SynthTestController mc;
    ModulatorSampler* sampler = nullptr;
    std::unique_ptr<SamplerSoundWaveform> display;
};

// The largest distance of the flattened curve from the diagonal of its box, downwards positive.
float sagBelowDiagonal (const juce::Path& curve)
{
    const auto box = curve.getBounds();
    float sag = 0.0f;

    for (juce::PathFlatteningIterator it (curve); it.next();)
    {
        const auto diagonalY = box.getY() + (it.x2 - box.getX()) / box.getWidth() * box.getHeight();
        const auto d = it.y2 - diagonalY;

        if (std::abs (d) > std::abs (sag))
            sag = d;
    }

    return sag;
}
} // namespace

// The position label's record: the shown sample's length and its file's rate, cleared for a
// sound that cannot be shown; its time format stays minutes, seconds and milliseconds.
TEST_F (SamplerSoundWaveformTest, TheTimeLabelRecordFollowsTheShownSample)
{
    auto* sound = load ({ { SK::SampleStart, 4410 } });
    auto& d = show (sound);
    EXPECT_EQ (d.getTimeLabel().lengthInSamples, (double) (numFrames - 4410));
    EXPECT_EQ (d.getTimeLabel().sampleRate, 44100.0);
    EXPECT_EQ (d.getTimeLabel().format, SamplerSoundWaveform::TimeLabel::minutesSecondsMilliseconds);
    EXPECT_EQ (sound->getSound (0)->getSampleRate(), 44100.0) << "the rate is cached in the sample";

    d.setSoundToDisplay (nullptr);
    EXPECT_EQ (d.getTimeLabel().lengthInSamples, 0.0);
    EXPECT_EQ (d.getTimeLabel().sampleRate, 0.0);
    EXPECT_EQ (d.getTimeLabel().format, SamplerSoundWaveform::TimeLabel::minutesSecondsMilliseconds);
}

TEST_F (SamplerSoundWaveformTest, ShowsTheSoundsRangesAsAreas)
{
    auto& d = show (load ({ { SK::SampleStart, 4410 }, { SK::SampleStartMod, 4410 }, { SK::LoopEnabled, 1 }, { SK::LoopStart, 22050 }, { SK::LoopEnd, 33075 }, { SK::LoopXFade, 2205 } }));
    ASSERT_NE (d.getCurrentSound(), nullptr);
    EXPECT_EQ (d.getSampleRate(), 44100.0);
    EXPECT_EQ (d.getTotalSamples(), numFrames);

    struct Case
    {
        int area;
        juce::Range<int> samples;
        int x, right;
    };

    // x = round (400 * s / 44099).
    const Case cases[] = {
        { 0, { 4410, numFrames }, 40, 400 },
        { 1, { 4410, 8820 }, 40, 80 },
        { 2, { 22050, 33075 }, 200, 300 },
        { 3, { 19845, 22050 }, 180, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area);
        auto* a = d.getSampleArea (c.area);
        EXPECT_EQ (a->getSampleRange(), c.samples);
        EXPECT_TRUE (a->isVisible());
        EXPECT_EQ (a->getX(), c.x);
        EXPECT_EQ (a->getRight(), c.right);
    }

    // A forward sample drags its start range on the right and its crossfade on the left.
    EXPECT_TRUE (d.getSampleArea (1)->getRightEdge().isVisible());
    EXPECT_FALSE (d.getSampleArea (1)->getLeftEdge().isVisible());
    EXPECT_TRUE (d.getSampleArea (3)->getLeftEdge().isVisible());

    // The map's crossfade gamma reaches the crossfade area, clamped.
    sampler->getSampleMapTree().setProperty (SampleMapKeys::CrossfadeGamma, 100.0, nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return d.getSampleArea (3)->getGamma() == 16.0f; }));

    // No sound: the areas collapse and nothing but the background is drawn.
    d.setSoundToDisplay (nullptr);
    EXPECT_EQ (d.getCurrentSound(), nullptr);
    EXPECT_EQ (d.getSampleRate(), -1.0);
    EXPECT_TRUE (d.getSampleArea (0)->getBounds().isEmpty());
    EXPECT_TRUE (d.getReleaseMarker().isEmpty());
    const auto image = d.createComponentSnapshot (d.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (200, 50), juce::Colour (0xFF383838));
}

// A listener told of a dragged range may let go of the display, as an interface rebuilt from a
// script's callback does: the display and its areas then touch nothing of themselves after.
TEST_F (SamplerSoundWaveformTest, ADisplayDeletedByItsListenerInsideARangeChangeTouchesNothingOfItselfAfter)
{
    struct DeletingListener : public AudioDisplayComponent::Listener
    {
        explicit DeletingListener (std::unique_ptr<SamplerSoundWaveform>& d) : owner (d) {}

        void rangeChanged (AudioDisplayComponent*, int area) override
        {
            areas.add (area);
            owner.reset();
        }

        std::unique_ptr<SamplerSoundWaveform>& owner;
        juce::Array<int> areas;
    };

    auto& d = show (load ({ { SK::SampleStart, 4410 } }));
    DeletingListener first (display), second (display);
    d.addAreaListener (&first);
    d.addAreaListener (&second);

    auto* area = d.getSampleArea (0);
    area->mouseDown (click (*area, { 5.0f, 5.0f }));
    area->setBounds (area->getBounds().withTrimmedRight (20));
    area->mouseUp (mouseEvent (*area, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }));

    EXPECT_EQ (display, nullptr);
    EXPECT_EQ (first.areas.size() + second.areas.size(), 1) << "only one listener is told: the display went with its call";
}

TEST_F (SamplerSoundWaveformTest, TheReleaseStartDrawsItsLineTabFadeAndCurve)
{
    setReleaseOptions (4410, 1.0f);

    // "ReleaseStart" 0 draws nothing.
    EXPECT_TRUE (show (load ({})).getReleaseMarker().isEmpty());

    auto& d = show (load ({ { SK::ReleaseStart, 11025 } }));
    const auto m = d.getReleaseMarker();
    ASSERT_FALSE (m.isEmpty());
    EXPECT_EQ (m.line, juce::Rectangle<float> (100.0f, 0.0f, 1.0f, 100.0f));
    EXPECT_EQ (m.tab, juce::Rectangle<float> (100.0f, 0.0f, 30.0f, 7.0f));
    EXPECT_EQ (m.fade, juce::Rectangle<float> (100.0f, 0.0f, 40.0f, 100.0f));
    const auto curveBox = m.curve.getBounds();
    EXPECT_NEAR (curveBox.getX(), 100.0f, 1.0e-3f);
    EXPECT_NEAR (curveBox.getRight(), 140.0f, 1.0e-3f);
    EXPECT_NEAR (curveBox.getBottom(), 100.0f, 1.0e-3f);

    // The marker is drawn over the waveform: the tab in the release colour, the fade shaded.
    const auto image = d.createComponentSnapshot (d.getLocalBounds());
    const auto tab = image.getPixelAt (120, 3), fade = image.getPixelAt (135, 60), outside = image.getPixelAt (300, 3);
    EXPECT_GT (tab.getRed(), tab.getGreen() + 25);
    EXPECT_GT (tab.getBlue(), tab.getGreen() + 25);
    EXPECT_NE (fade, outside);
    EXPECT_LT (std::abs ((int) outside.getRed() - (int) outside.getGreen()), 20);

    // Gamma 1 puts the control point on the diagonal, 0 at the bottom: a curve that drops fast.
    struct Case
    {
        float gamma;
        float minSag, maxSag;
    };

    const Case cases[] = { { 1.0f, -0.01f, 0.01f }, { 0.0f, 10.0f, 30.0f }, { 4.0f, -30.0f, -10.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gamma);
        setReleaseOptions (4410, c.gamma);
        const auto sag = sagBelowDiagonal (d.getReleaseMarker().curve);
        EXPECT_GE (sag, c.minSag);
        EXPECT_LE (sag, c.maxSag);
    }
}

TEST_F (SamplerSoundWaveformTest, TheTimerFollowsTheShownSoundAndMirrorsAReversedStart)
{
    auto* sound = load ({ { SK::SampleStartMod, 8820 } });
    auto& d = show (sound);
    EXPECT_EQ (d.getSampleStartMarker(), -1.0);
    EXPECT_EQ (d.getSampleStartMarkerX(), -1);

    // The last started voice plays the shown sound, a quarter into its start range.
    sampler->setDisplaySound (sound, 0.25);
    sampler->setDisplayPosition (0.5);
    d.timerCallback();
    EXPECT_EQ (d.getSampleStartMarker(), 0.25);
    EXPECT_EQ (d.getPlaybackPosition(), 0.5);
    EXPECT_EQ (d.getSampleStartMarkerX(), d.getSampleArea (1)->getX() + 20);

    // A reversed sample mirrors the marker.
    sound->setReversed (true);
    d.timerCallback();
    EXPECT_EQ (d.getSampleStartMarker(), 0.75);

    // No voice of the shown sound: the position goes back to 0, the marker stays.
    ModulatorSamplerSound* other = nullptr;
    sampler->setDisplaySound (other, 0.1);
    d.timerCallback();
    EXPECT_EQ (d.getPlaybackPosition(), 0.0);
    EXPECT_EQ (d.getSampleStartMarker(), 0.75);

    // The sampler's deletion stops the timer; the display keeps what it shows.
    d.startTimer (30);
    mc.getGlobalAsyncModuleHandler().removeAsync (sampler, [this] { mc.chain->getHandler()->remove (sampler, false); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return d.getSampler() == nullptr; }));
    EXPECT_FALSE (d.isTimerRunning());
    EXPECT_NE (d.getCurrentSound(), nullptr);
}
} // namespace norvo::test

namespace norvo::test
{
TEST_F (SamplerSoundWaveformTest, EachMicPositionShowsItsOwnSample)
{
    // The close sample lasts a second, the far one half a second.
    auto s = sampleTree ({}, { { SK::Root, 60 }, { SK::LoKey, 0 }, { SK::HiKey, 127 }, { SK::LoVel, 0 }, { SK::HiVel, 127 } });
    s.removeProperty (SK::FileName, nullptr);

    for (auto [name, frames] : { std::pair { "close.wav", numFrames }, { "far.wav", numFrames / 2 } })
    {
        const auto f = root.getChildFile ("Samples").getChildFile (name);
        juce::AudioBuffer<float> b (1, frames);

        for (int i = 0; i < frames; ++i)
            b.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));

        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, frames);
        w.reset();

        juce::ValueTree mic ("file");
        mic.setProperty (SK::FileName, f.getFullPathName(), nullptr);
        s.appendChild (mic, nullptr);
    }

    sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree ({ s }, { { SampleMapKeys::MicPositions, "Close;Far" } }));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sampler->getNumSounds() == 1; }));
    auto* sound = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (0).get());
    ASSERT_NE (sound, nullptr);
    ASSERT_EQ (2, sound->getNumMultiMicSamples());

    struct Case
    {
        int mic, shown;
    };

    for (const auto& c : { Case { 0, numFrames }, Case { 1, numFrames / 2 }, Case { 7, numFrames } })
    {
        SCOPED_TRACE (c.mic);
        display = std::make_unique<SamplerSoundWaveform> (sampler);
        display->setSize (400, 100);
        display->setSoundToDisplay (sound, c.mic);
        EXPECT_EQ (c.shown, display->getNumShownSamples());
    }
}
} // namespace norvo::test
