/*
 * Checks controller services beside the preset life cycle: buffer preview, font lookup and
 * measuring, tempo listeners, the animation manager, user preset files and the preset tag cache.
 * Small recorders stand in for listeners and loaders and keep what they were told, and the tests
 * compare those logs with the exact calls expected. Several tests put two threads on the same
 * object at once, and they join those threads before reading plain data the threads wrote. Work
 * that a running engine defers to the sample thread is awaited by pumping the message loop.
 */
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/BufferPreviewListener.h"
#include "engine/core/controller/PresetTagCache.h"
#include "engine/core/controller/RLottieManager.h"
#include "engine/core/controller/TempoListener.h"
#include "engine/core/controller/fonts/EmbeddedFonts.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norvo::test
{
namespace
{
using KT = MainController::KillStateHandler::TargetThread;

// Keeps what each call told it and on which thread it came. The calls arrive on whichever thread
// installs the buffer, so states and lastSize may be read only after that call is known to be
// over.
struct PreviewRecorder : public BufferPreviewListener
{
    explicit PreviewRecorder (MainController& m) : mc (m) {}

    void previewStateChanged (bool isPlaying, const juce::AudioSampleBuffer& b) override
    {
        states.push_back (isPlaying);
        lastSize = b.getNumSamples();
        lastThread = mc.getKillStateHandler().getCurrentThread();
        // Counted last, so a thread that sees the new count also sees the states, size and thread
        // stored by that call.
        ++numCalls;
    }

    MainController& mc;
    std::vector<bool> states;
    int lastSize = 0;
    std::atomic<int> numCalls { 0 };
    std::atomic<KT> lastThread { KT::Free };
};
} // namespace

TEST (BufferPreviewTest, BufferUpToTheLimitInstallsAtOnceLargerOnesOnTheSampleThread)
{
    TestController mc;
    mc.prepareToPlay (44100.0, 64);
    PreviewRecorder r (mc);
    mc.addPreviewListener (&r);
    // Adding a listener again tells it the current state once more but makes no second entry: two
    // false states here, yet one call for the install below.
    mc.addPreviewListener (&r);
    EXPECT_EQ (r.states, (std::vector<bool> { false, false }));

    BlockFeeder feeder (mc, 64);
    // Only with running audio does the larger buffer have to go to the sample thread, so the test
    // waits for that state first.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getKillStateHandler().isAudioRunning(); }));

    // Drops the two calls made by registering, so the counts below belong to installs alone.
    r.numCalls = 0;
    // Exactly at the limit of 400000 samples, so it is still installed inside the call. The rate
    // ratio is the buffer's rate over the engine's: 22050 / 44100 = 0.5.
    mc.setBufferToPlay (juce::AudioSampleBuffer (1, MainController::maxPreviewSamplesInPlace), 22050.0);
    EXPECT_EQ (r.numCalls.load(), 1);
    EXPECT_EQ (r.lastThread.load(), KT::MessageThread);
    EXPECT_EQ (r.lastSize, 400000);
    EXPECT_DOUBLE_EQ (mc.getPreviewRateRatio(), 0.5);

    // One sample over the limit moves the install to the sample thread, so its call has to be
    // awaited.
    mc.setBufferToPlay (juce::AudioSampleBuffer (1, MainController::maxPreviewSamplesInPlace + 1), 44100.0);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.numCalls.load() == 2; }, 5000));
    EXPECT_EQ (r.lastThread.load(), KT::SampleLoadingThread);
    EXPECT_EQ (mc.getPreviewBuffer().getNumSamples(), 400001);
    mc.removePreviewListener (&r);
}

TEST (BufferPreviewTest, StopArmsTheFadeFirstAndTellsOnTheSecondCall)
{
    TestController mc;
    PreviewRecorder r (mc);
    // A stop with nothing installed must do no harm. It comes before the listener is added, so it
    // leaves no entry in the log.
    mc.stopBufferToPlay();
    mc.addPreviewListener (&r);

    juce::AudioSampleBuffer cleared (2, 16);
    cleared.clear();
    mc.setBufferToPlay (cleared, 48000.0);
    // The stored buffer keeps the cleared mark of the one passed in, as well as its two channels.
    EXPECT_TRUE (mc.getPreviewBuffer().hasBeenCleared());
    EXPECT_EQ (mc.getPreviewBuffer().getNumChannels(), 2);
    // No prepareToPlay has run here, and the ratio for this 48000 Hz buffer is expected to be 1.
    EXPECT_DOUBLE_EQ (mc.getPreviewRateRatio(), 1.0);

    // The first stop only arms the fade and tells no one; the second one reports that playing has
    // ended.
    mc.stopBufferToPlay();
    mc.stopBufferToPlay();
    // False comes from registering, true from the install and the last false from the second stop.
    EXPECT_EQ (r.states, (std::vector<bool> { false, true, false }));

    mc.removePreviewListener (&r);
    // The listener is out by now, so this stop must not add a fourth state.
    mc.stopBufferToPlay();
    EXPECT_EQ (r.states.size(), 3u);
}

TEST (BufferPreviewTest, ListenersComingAndGoingWhileAnotherThreadInstalls)
{
    TestController mc;
    std::atomic<bool> stop { false };
    std::thread installer ([&] {
        juce::AudioSampleBuffer b (1, 8);
        b.clear();

        // Installs without a pause, so that adding and removing a listener meets an install at
        // many different points.
        while (! stop.load())
            mc.setBufferToPlay (b, 44100.0);
    });

    for (int i = 0; i < 2000; ++i)
    {
        // The recorder lives for one round only. Once removePreviewListener has returned, the
        // installer must not call it any more, or it would write to a destroyed object.
        PreviewRecorder r (mc);
        mc.addPreviewListener (&r);
        mc.removePreviewListener (&r);
    }

    stop.store (true);
    installer.join();
    // There is no value to compare: the test is passed by getting here without a crash or a hang.
    SUCCEED();
}

// The audio thread holds the audio lock for its whole render, and a script callback inside it
// may reach the preview listeners. An install that waits for the audio lock must not hold them
// meanwhile: here the listener is added while the lock is held elsewhere and an install waits.
TEST (BufferPreviewTest, AnInstallWaitingForTheAudioLockLeavesTheListenersFree)
{
    TestController mc;
    PreviewRecorder r (mc);
    // Another thread takes the controller's lock and keeps it until release() is called, in the
    // place of an audio thread in the middle of its render.
    brindle::test::HeldElsewhere audio ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
        const juce::ScopedLock sl (mc.getLock());
        hold();
    });

    // Zero until the installer has started and stored its own id, which the test thread needs in
    // order to watch it fall asleep.
    std::atomic<pid_t> installerId { 0 };
    std::thread installer ([&] {
        installerId = brindle::test::currentKernelThreadId();
        juce::AudioSampleBuffer b (1, 8);
        b.clear();
        mc.setBufferToPlay (b, 44100.0);
    });

    // The adder may start only once the installer is blocked on the audio lock, or the two might
    // not meet. The result is kept and checked after the joins, since an ASSERT that returned here
    // would destroy joinable threads and end the program.
    const bool installerWaits = brindle::test::waitUntilAsleep (installerId);

    juce::WaitableEvent added;
    std::thread adder ([&] {
        mc.addPreviewListener (&r);
        added.signal();
    });

    // Before the audio lock is released: a wait here that runs out is the deadlock.
    const bool addedWhileInstallWaits = added.wait (2000);
    // Must come before the joins: the installer cannot finish while the audio lock is held, and an
    // adder that waits for the installer could not finish either.
    audio.release();
    installer.join();
    adder.join();

    EXPECT_TRUE (installerWaits);
    EXPECT_TRUE (addedWhileInstallWaits);
    EXPECT_DOUBLE_EQ (mc.getPreviewBufferPosition(), 0.0);
    ASSERT_FALSE (r.states.empty());
    // Whichever order the two threads ran in, the last state the listener heard must be the
    // installed buffer's.
    EXPECT_TRUE (r.states.back());
    mc.removePreviewListener (&r);
}

//==============================================================================
TEST (FontsTest, DefaultIsTheGlobalFontAtThirteenPixels)
{
    TestController mc;
    // The name "Default" ignores the requested height: 20 is asked for and 13 comes back.
    const auto f = mc.getFontByName ("Default", 20.0f);
    EXPECT_FLOAT_EQ (f.getHeight(), 13.0f);
    EXPECT_EQ (f.getTypefaceName(), "Lato");

    // Every instance draws with the library's own typeface rather than making another.
    TestController second;
    // Compares the typeface pointers, not the names, so a second typeface made from the same data
    // would fail.
    EXPECT_EQ (mc.getGlobalFont().getTypefacePtr(), CompiledTypefaces::getLatoRegular());
    EXPECT_EQ (second.getGlobalFont().getTypefacePtr(), CompiledTypefaces::getLatoRegular());
}

TEST (FontsTest, LookupsByAliasOwnNameAndStyleSuffixes)
{
    TestController mc;
    auto lato = mc.getGlobalFont().getTypefacePtr();
    mc.addCustomTypeface (lato, "Brand");

    EXPECT_EQ (mc.getFontByName ("Brand", 14.0f).getTypefacePtr(), lato);
    // Once registered under an alias, a typeface is found by that alias only; its own name finds
    // nothing here.
    EXPECT_EQ (mc.findTypefaceByName (lato->getName()), nullptr);
    EXPECT_EQ (mc.findTypefaceByName ("Brand"), lato.get());

    // The style words are taken off the end and become flags, leaving "Brand" for the lookup.
    const auto styled = mc.getFontByName ("Brand Bold Italic", 14.0f);
    EXPECT_FLOAT_EQ (styled.getHeight(), 14.0f);
    EXPECT_TRUE (styled.isBold());
    EXPECT_TRUE (styled.isItalic());

    // A name that matches no registered typeface is passed on as a system font name, with its
    // style word removed in the same way.
    const auto system = mc.getFontByName ("Nowhere Sans Bold", 11.0f);
    EXPECT_EQ (system.getTypefaceName(), "Nowhere Sans");
    EXPECT_TRUE (system.isBold());
    EXPECT_FLOAT_EQ (system.getHeight(), 11.0f);
}

TEST (FontsTest, TheCodeFontNamesGiveTheCompiledMonospaceFaces)
{
    TestController mc;
    const auto regular = CompiledTypefaces::getCodeRegular();
    const auto bold = CompiledTypefaces::getCodeBold();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_NE (regular, bold);
    EXPECT_EQ (regular->getName(), "Source Code Pro");
    EXPECT_EQ (bold->getName(), "Source Code Pro");
    EXPECT_EQ (bold->getStyle(), "Bold");

    // "Menlo" is another name for the compiled regular face, so code that asks for it gets the
    // same typeface on every platform.
    const std::pair<const char*, juce::Typeface*> cases[] = {
        { "Source Code Pro", regular.get() },
        { "Source Code Pro Bold", bold.get() },
        { "Menlo", regular.get() },
    };

    for (const auto& [name, typeface] : cases)
    {
        const auto f = mc.getFontByName (name, 20.0f);
        EXPECT_EQ (f.getTypefacePtr().get(), typeface) << name;
        EXPECT_FLOAT_EQ (f.getHeight(), 20.0f) << name;
        EXPECT_GT (f.getStringWidthFloat ("i"), 0.0f) << name;
        // In a monospace face the narrowest and the widest letters advance equally, which a
        // fallback to a proportional font would not pass.
        EXPECT_FLOAT_EQ (f.getStringWidthFloat ("i"), f.getStringWidthFloat ("W")) << name;
    }
}

// The compiled-in faces are made at their first use, which two threads may make at once (the
// metrics; measuring one face's glyphs on two threads at once is the framework's race); each then
// reads as the face made from its font data does: names, metrics, kerned positions, outlines.
TEST (FontsTest, EachCompiledFaceReadsAsTheFaceMadeFromItsData)
{
    // Pairs the function that returns each compiled face with the font data to compare it with.
    // Both loops below use the same index, so the order fixes which ascents belong together.
    const struct
    {
        juce::Typeface::Ptr (*compiled)();
        const unsigned char* data;
        size_t size;
    } cases[] = {
        { &CompiledTypefaces::getLatoRegular, EmbeddedFonts::latoRegular, EmbeddedFonts::latoRegularSize },
        { &CompiledTypefaces::getLatoBold, EmbeddedFonts::latoBold, EmbeddedFonts::latoBoldSize },
        { &CompiledTypefaces::getCodeRegular, EmbeddedFonts::codeRegular, EmbeddedFonts::codeRegularSize },
        { &CompiledTypefaces::getCodeBold, EmbeddedFonts::codeBold, EmbeddedFonts::codeBoldSize },
    };

    // One row for each thread, so that the two write to separate elements and need no lock.
    float ascents[2][4] {};
    // Walks the faces in the same order as the loop on this thread, so both are likely to ask for
    // the same face at the same time.
    std::thread other ([&] {
        for (int i = 0; i < 4; ++i)
            ascents[1][i] = cases[i].compiled()->getAscent();
    });

    for (int i = 0; i < 4; ++i)
        ascents[0][i] = cases[i].compiled()->getAscent();

    other.join();
    // Contains pairs such as "AV" and "To" that are commonly kerned, so positions without kerning
    // would differ.
    const juce::String text ("AVAWAY To, 1.5 kHz");

    for (int i = 0; i < 4; ++i)
    {
        const auto compiled = cases[i].compiled();
        // Made anew from the raw font data as the reference. The comparisons below are exact, even
        // for floats, because both faces should read the same numbers.
        const auto direct = juce::Typeface::createSystemTypefaceFor (cases[i].data, cases[i].size);
        SCOPED_TRACE (direct->getName() + " " + direct->getStyle());

        EXPECT_EQ (compiled->getName(), direct->getName());
        EXPECT_EQ (compiled->getStyle(), direct->getStyle());
        EXPECT_EQ (ascents[0][i], direct->getAscent());
        EXPECT_EQ (ascents[1][i], direct->getAscent());
        EXPECT_EQ (compiled->getDescent(), direct->getDescent());
        EXPECT_EQ (compiled->getHeightToPointsFactor(), direct->getHeightToPointsFactor());
        EXPECT_EQ (compiled->getStringWidth (text), direct->getStringWidth (text));

        juce::Array<int> glyphs, directGlyphs;
        juce::Array<float> offsets, directOffsets;
        compiled->getGlyphPositions (text, glyphs, offsets);
        direct->getGlyphPositions (text, directGlyphs, directOffsets);
        EXPECT_EQ (glyphs, directGlyphs);
        EXPECT_EQ (offsets, directOffsets);

        juce::Path outline, directOutline;
        // Asserted, because the outline is needed for the bounds check at the end. The first glyph
        // is the "A" of the text.
        ASSERT_TRUE (compiled->getOutlineForGlyph (glyphs[0], outline));
        ASSERT_TRUE (direct->getOutlineForGlyph (directGlyphs[0], directOutline));
        EXPECT_EQ (outline.toString(), directOutline.toString());

        // The framework returns an edge table that the caller owns, so the unique_ptr has to take
        // it.
        const std::unique_ptr<juce::EdgeTable> edges (compiled->getEdgeTableForGlyph (glyphs[0], juce::AffineTransform::scale (20.0f), 20.0f));
        ASSERT_NE (edges, nullptr);
        // The expected bounds are the outline scaled by 20, rounded outwards to whole pixels and
        // widened by one pixel on the left and right but not above or below.
        EXPECT_EQ (edges->getMaximumBounds(), outline.getBoundsTransformed (juce::AffineTransform::scale (20.0f)).getSmallestIntegerContainer().expanded (1, 0));
    }
}

TEST (FontsTest, MeasuringUsesTheTableAndKerning)
{
    TestController mc;
    EXPECT_EQ (mc.measureStringWidth ("", "Nothing", 10.0f, 0.0f), 0.0f);

    // At height 1 this is the table's own width of "a". Two of them at height 10 then measure 2 *
    // 10 * a = 20 * a.
    const float a = mc.measureStringWidth ("a", "Nothing", 1.0f, 0.0f);
    EXPECT_GT (a, 0.0f);
    EXPECT_FLOAT_EQ (mc.measureStringWidth ("aa", "Nothing", 10.0f, 0.0f), 20.0f * a);
    // The tab and the accented letter add no width of their own, so only kerning is left: 2
    // characters * 0.25 * height 2 = 1.0. Counting the three UTF-8 bytes instead would give 1.5.
    EXPECT_FLOAT_EQ (mc.measureStringWidth (juce::String::fromUTF8 ("\t\xc3\xa9"), "Nothing", 2.0f, 0.25f), 1.0f);
}

// The first measure of a typeface's widths runs on whatever thread asks (a script's paint routine)
// while the message thread draws with the same typeface, whose glyphs the framework loads as they
// are first asked for. Each round takes a fresh typeface, so both threads meet its first glyphs;
// the widths are the framework's own, read on this thread afterwards, and beside them (the control)
// a typeface given without its data measures through the framework as before.
TEST (FontsTest, WidthsMeasuredWhileAnotherThreadDrawsTheTypefaceAreTheFrameworksOwn)
{
    const auto* data = EmbeddedFonts::latoRegular;
    const auto size = EmbeddedFonts::latoRegularSize;

    for (int round = 0; round < 20; ++round)
    {
        auto drawn = juce::Typeface::createSystemTypefaceFor (data, size);
        // Shares its typeface with the drawing below but also has the font data, so it can measure
        // without loading glyphs into the shared typeface.
        const CustomTypeface measured (drawn, "Drawn", data, size);

        // Holds the measuring thread back until the font is set, so that its first measure falls
        // together with the first glyphs drawn.
        std::atomic<bool> go { false };
        std::thread measuring ([&] {
            while (! go.load())
                std::this_thread::yield();

            // Only the first call has to meet the drawing, so its result is not used here; the
            // widths are checked after the join.
            measured.getWidths();
        });

        juce::Image image (juce::Image::ARGB, 600, 40, true);
        {
            juce::Graphics g (image);
            g.setFont (juce::Font (drawn).withHeight (20.0f));
            go = true;

            for (int i = 0; i < 20; ++i)
                g.drawText ("The quick brown fox jumps over 0123456789 !?&%$#", 0, 0, 600, 40, juce::Justification::left);
        }

        measuring.join();

        // The reference is a third typeface that neither thread has touched, so a glyph spoilt by
        // the race cannot be in both sides of the comparison.
        const auto fresh = juce::Typeface::createSystemTypefaceFor (data, size);
        const juce::Font unit = juce::Font (fresh).withHeight (1.0f);

        // Covers printable ASCII, 32 to 126. The widths are for height 1, like the reference font,
        // hence the small tolerance.
        for (juce::juce_wchar c = 32; c < 127; ++c)
            ASSERT_NEAR (measured.getWidths()[(size_t) c], unit.getStringWidthFloat (juce::String::charToString (c)), 1.0e-6f)
                << round << " " << (int) c;
    }

    const CustomTypeface withoutData (juce::Typeface::createSystemTypefaceFor (data, size), "Plain");
    const juce::Font unit = juce::Font (juce::Typeface::createSystemTypefaceFor (data, size)).withHeight (1.0f);
    EXPECT_FLOAT_EQ (withoutData.getWidths()[(size_t) 'W'], unit.getStringWidthFloat ("W"));
}

//==============================================================================
namespace
{
struct TempoRecorder : public TempoListener
{
    void tempoChanged (double t) override { tempos.push_back (t); }
    std::vector<double> tempos;
};

// The using declaration makes updateTempo public, so the tests can set a tempo without a host.
class TempoController : public TestController
{
public:
    using MainController::updateTempo;
};
} // namespace

TEST (TempoListenerTest, NewListenerHearsTheCurrentTempoOr120)
{
    TempoController mc;

    // 0.0 stands for no tempo known yet, and the listener then hears 120. With 90 it hears that
    // value.
    for (const double tempo : { 0.0, 90.0 })
    {
        mc.updateTempo (tempo);
        TempoRecorder r;
        mc.addTempoListener (&r);
        // Adding a null listener must be ignored, not stored or called.
        mc.addTempoListener (nullptr);
        EXPECT_EQ (r.tempos.front(), tempo > 0.0 ? tempo : 120.0);
        mc.removeTempoListener (&r);
    }
}

TEST (TempoListenerTest, OneEntryPerListenerAndGoneListenersAreSkipped)
{
    TempoController mc;
    TempoRecorder kept;
    auto gone = std::make_unique<TempoRecorder>();
    mc.addTempoListener (&kept);
    // The second add repeats the current tempo but makes no second entry, so the log below has 120
    // twice and 100 only once.
    mc.addTempoListener (&kept);
    mc.addTempoListener (gone.get());
    // Destroyed without being removed first. The next update has to notice that this listener is
    // gone instead of calling through a dangling pointer.
    gone.reset();

    mc.updateTempo (100.0);
    EXPECT_EQ (kept.tempos, (std::vector<double> { 120.0, 120.0, 100.0 }));

    mc.removeTempoListener (&kept);
    mc.updateTempo (110.0);
    EXPECT_EQ (kept.tempos.size(), 3u);
}

TEST (AnimationManagerTest, MadeReadyOnceAndHandedOutAgain)
{
    TestController mc;
    auto first = mc.getRLottieManager();
    ASSERT_NE (first.get(), nullptr);
    EXPECT_TRUE (first->getInitResult().wasOk());
    // The same object again, so the manager is kept by the controller and not made for each
    // caller.
    EXPECT_EQ (mc.getRLottieManager().get(), first.get());
}

// A script's panel asks for it on the scripting thread while an animation tile asks on the
// message thread: both get the one manager, and it stays.
TEST (AnimationManagerTest, AskedForOnTwoThreadsAtOnceItIsMadeOnce)
{
    for (int round = 0; round < 20; ++round)
    {
        // Only the first request to a controller can race to make the manager, so each round needs
        // a new controller.
        TestController mc;
        // Each thread writes its own reference, and both are read only after the joins.
        juce::WeakReference<RLottieManager> a, b;
        std::thread script ([&] { a = mc.getRLottieManager(); });
        std::thread tile ([&] { b = mc.getRLottieManager(); });
        script.join();
        tile.join();

        ASSERT_NE (a.get(), nullptr) << round;
        ASSERT_EQ (a.get(), b.get()) << round;
        // A later request must still give the same manager, which shows that it was not replaced
        // after the race.
        ASSERT_EQ (mc.getRLottieManager().get(), a.get()) << round;
    }
}

//==============================================================================
namespace
{
// Keeps the trees it is given, which shows whether a file got as far as the loader at all.
struct LoaderRecorder : public UserPresetLoader
{
    juce::File getCurrentlyLoadedFile() const override { return {}; }
    void loadUserPresetFromValueTree (const juce::ValueTree& p, const juce::File&, const juce::File&, bool) override { loaded.push_back (p); }
    std::vector<juce::ValueTree> loaded;
};
} // namespace

TEST (UserPresetFileTest, AFileThatIsNotAPresetIsReported)
{
    TestController mc;
    LoaderRecorder loader;
    mc.setUserPresetLoader (&loader);

    juce::TemporaryFile notXml (".preset"), preset (".preset");
    ASSERT_TRUE (notXml.getFile().replaceWithText ("not a preset"));
    ASSERT_TRUE (preset.getFile().replaceWithText ("<Preset Version=\"1\"/>"));

    const auto bad = mc.loadUserPresetFile (notXml.getFile());
    EXPECT_TRUE (bad.failed());
    EXPECT_TRUE (bad.getErrorMessage().contains ("not an XML file"));
    EXPECT_TRUE (mc.loadUserPresetFile (juce::File ("/no/such.preset")).failed());
    // Neither the unreadable file nor the absent one may reach the loader; a failed load must
    // leave the current preset alone.
    EXPECT_TRUE (loader.loaded.empty());

    EXPECT_TRUE (mc.loadUserPresetFile (preset.getFile()).wasOk());
    ASSERT_EQ (loader.loaded.size(), 1u);
    EXPECT_TRUE (loader.loaded[0].hasType ("Preset"));
}
} // namespace norvo::test

namespace norvo::test
{
TEST (PresetTagCacheTest, RebuildsWhenDirtyOrForcedAndIsSharedUntilTheLastShareGoes)
{
    // Only its unique name is used here: the path becomes a folder, not a file.
    juce::TemporaryFile dirHolder;
    const auto root = dirHolder.getFile();
    ASSERT_TRUE (root.createDirectory());
    // This file and b.preset hold the same text in different folders, so their entries must differ
    // by more than their content.
    root.getChildFile ("a.preset").replaceWithText ("<Preset Tags=\"Bass;Dark\"/>");
    ASSERT_TRUE (root.getChildFile ("sub").createDirectory());
    root.getChildFile ("sub").getChildFile ("b.preset").replaceWithText ("<Preset Tags=\"Bass;Dark\"/>");
    root.getChildFile ("c.preset").replaceWithText ("<Preset/>");
    // Hidden files are skipped, so the scan below counts three entries, not four.
    root.getChildFile (".hidden.preset").replaceWithText ("<Preset Tags=\"X\"/>");

    {
        // The cache lives as long as at least one Share does, so this inner scope decides when it
        // goes.
        PresetTagCache::Share first;
        first->setRootFolder (root);
        first->setTagList ({ "Bass" });

        {
            PresetTagCache::Share second;
            EXPECT_EQ (second->getTagList(), juce::StringArray { "Bass" });
            // Setting the root folder left the cache dirty, so even an unforced rebuild scans. It
            // runs through the second share, and the entries must outlast that share because the
            // first still holds the cache.
            second->rebuild (false);
        }

        // A reference, not a copy, so the sizes read after the later rebuilds are the new ones.
        const auto& entries = first->getEntries();
        ASSERT_EQ (entries.size(), 3);

        int numTagged = 0;
        std::set<juce::int64> hashes;

        for (auto& e : entries)
        {
            hashes.insert (e.hash);
            numTagged += e.tags.size() == 2 ? 1 : 0;
            EXPECT_TRUE (e.tags.isEmpty() || e.tags == (juce::Array<juce::Identifier> { "Bass", "Dark" }));
        }

        EXPECT_EQ (numTagged, 2);
        // Three distinct hashes for three files, although two of them have equal contents.
        EXPECT_EQ (hashes.size(), 3u);

        root.getChildFile ("d.preset").replaceWithText ("<Preset/>");
        // Nothing marks the cache dirty when a file appears on disk, so the unforced rebuild does
        // not see the fourth file; the forced one does.
        first->rebuild (false);
        EXPECT_EQ (entries.size(), 3);
        first->rebuild (true);
        EXPECT_EQ (entries.size(), 4);
    }

    // The last share has gone, so this one starts a new cache with no folder, no tag list and the
    // dirty mark set.
    PresetTagCache::Share fresh;
    EXPECT_TRUE (fresh->isDirty());
    EXPECT_TRUE (fresh->getTagList().isEmpty());
    EXPECT_EQ (fresh->getRootFolder(), juce::File());
    root.deleteRecursively();
}

// The tags are the root element's own attribute, unescaped once; a file that is no UTF-8 has
// none, wherever its broken bytes stand.
TEST (PresetTagCacheTest, ReadsTheRootsTagsAttributeOfAUtf8FileOnly)
{
    // Entities are resolved once and before the split: "R&amp;B;Pad" becomes "R&B;Pad" and then
    // two tags, and "&amp;amp," becomes "&amp,". Unknown entities stay as they stand. Empty tags
    // between or after semicolons are kept, but an empty attribute gives none, and neither does
    // one whose quote is not closed.
    const std::vector<std::pair<std::string, juce::StringArray>> cases {
        { "<Preset Tags=\"Bass;Dark\"/>", { "Bass", "Dark" } },
        { "<Preset Tags=\"Bass", {} },
        { "<Preset Tags=\"Da\x80rk\"/>", {} },
        { "<Preset Tags=\"Bass;Da\xf0", {} },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset OldTags=\"Old\" Tags=\"R&amp;B;Pad\"/>", { "R&B", "Pad" } },
        { "<!-- Tags=\"Comment\" -->\n<Preset\n  Tags = 'Lead'>", { "Lead" } },
        { "<Preset Version=\"1\"><Child Tags=\"Inner\"/></Preset>", {} },
        { "<Preset Tags=\"a;;b\"/>", { "a", "", "b" } },
        { "<Preset Tags=\"a;\"/>", { "a", "" } },
        { "<Preset Tags=\"\"/>", {} },
        { "<Preset Tags=\"&amp;amp,&#65;&#x42;&bogus\"/>", { "&amp,AB&bogus" } },
        { "<?xml version=\"1.0\"?>\v<Preset\fTags\v=\f\"Pad\"/>", { "Pad" } },
    };
    juce::TemporaryFile file (".preset");

    for (const auto& [bytes, tags] : cases)
    {
        SCOPED_TRACE (bytes);
        // Written as raw bytes with their size, so the broken UTF-8 reaches the file unchanged.
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.data(), bytes.size()));
        EXPECT_EQ (PresetTagCache::readPresetFileTags (file.getFile()), tags);
    }
}
// A height that is no positive number (NaN from a script's sum, a negative one) gives the text
// its usual height, one past any screen's is held at the largest a font takes: drawn, such a
// font's glyph bounds pass the int range.
TEST (FontsTest, AHeightNoTextHasGivesAFontThatDraws)
{
    TestController mc;
    mc.addCustomTypeface (mc.getGlobalFont().getTypefacePtr(), "Brand");
    juce::Image image (juce::Image::ARGB, 200, 50, true);
    juce::Graphics g (image);

    // Each pair is the height asked for and the height expected. NaN, negative and zero heights
    // fall back to 13, while infinity and 1.0e30 are held at 10000.
    const std::pair<float, float> heights[] = {
        { 14.0f, 14.0f },
        { std::numeric_limits<float>::quiet_NaN(), 13.0f },
        { -5.0f, 13.0f },
        { 0.0f, 13.0f },
        { std::numeric_limits<float>::infinity(), 10000.0f },
        { 1.0e30f, 10000.0f },
    };

    for (const auto& [height, expected] : heights)
        for (auto name : { "Brand", "Brand Bold", "Menlo", "Nowhere Sans" })
        {
            const auto f = mc.getFontByName (name, height);
            EXPECT_EQ (f.getHeight(), expected) << name << " " << height;

            g.setFont (f);
            // The image is not looked at; drawing has to get through, even at the largest height.
            g.drawText ("Hello", 0, 0, 200, 50, juce::Justification::centred);
        }
}

} // namespace norvo::test
