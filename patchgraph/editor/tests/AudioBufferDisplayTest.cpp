/*
 * Drives the audio displays with the calls that a mouse, a file drop, a button click or a playing
 * voice would make, then reads back pixels, sample ranges, shown names and undo steps. Most tests
 * share a fixture that joins a display to a buffer whose content comes from a test provider under
 * a plain name, so edits made in the display show up in the buffer and the other way round. Later
 * tests put the same display inside the editor with mode buttons and behind the editor registry.
 * Where work is posted or runs on another thread, the test has to pump the message loop before it
 * checks the result.
 */
#include "engine/data/DataIdentifiers.h"
#include "engine/data/EditorRegistry.h"
#include "tests/support/MessageLoop.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/tests/AudioBufferTestSupport.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvo
{
namespace
{
using brindle::test::runMessageLoopUntil;
using Area = AudioDisplayComponent::SampleArea;

// The provider, buffer and undo manager come from the base class, so they exist before the display
// and are destroyed after it. The display is given a raw buffer pointer and relies on this order.
struct DisplayOnBuffer : public test::BufferWithUndo
{
    DisplayOnBuffer (int width, int numSamples, juce::Range<int> loop = {})
    {
        // The entry is added before the load, because the load refers to it by the name "sound".
        provider->add ("sound", 1, numSamples, loop);
        buffer->restoreContentFromString ("sound");
        display.setSize (width, 100);
        display.setAudioFile (buffer.get());
    }

    Area& area() { return *display.getSampleArea (0); }

    // Drags an edge of area 0 by dx pixels the way the mouse does: the edge resizes the area,
    // the area hears the edge's events.
    void dragEdge (bool left, int dx)
    {
        // Listener order matters here: the edge gets each event before the area, so the area
        // reacts to bounds the edge has already changed.
        juce::Component& edge = left ? area().getLeftEdge() : area().getRightEdge();
        // The point is in the edge's own coordinates. Both events carry it as their press point,
        // so the moved event lies exactly dx pixels from the press.
        const juce::Point<float> start (4.0f, 50.0f);
        const auto down = test::mouseEvent (edge, start, juce::ModifierKeys::leftButtonModifier, start);
        const auto moved = test::mouseEvent (edge, start.translated ((float) dx, 0.0f), juce::ModifierKeys::leftButtonModifier, start);
        edge.mouseDown (down);
        area().mouseDown (down);

        // With dx of 0 no drag is sent at all, which leaves a plain press and release.
        if (dx != 0)
        {
            edge.mouseDrag (moved);
            area().mouseDrag (moved);
        }

        edge.mouseUp (moved);
        area().mouseUp (moved);
    }

    MultiChannelAudioBufferDisplay display;
};

struct RangeCounter : public AudioDisplayComponent::Listener
{
    void rangeChanged (AudioDisplayComponent*, int index) override
    {
        ++calls;
        lastIndex = index;
    }

    int calls = 0;
    // Starts at -2, so an index of 0 or -1 from a real call can't be mistaken for no call.
    int lastIndex = -2;
};

// Writes a mono 16 bit sine at half of full scale and 44.1 kHz. The length in samples is the part
// the tests check, so each file gets its own length where they must be told apart.
juce::File writeWav (const juce::File& f, int numSamples)
{
    juce::AudioSampleBuffer b (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, 0.5f * std::sin ((float) i * 0.02f));

    // A juce::FileOutputStream appends to an existing file, so an old one has to go first.
    f.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream. Both are destroyed when the function ends, which completes the
    // file on disk before the caller can load it.
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 16, {}, 0));
    w->writeFromAudioSampleBuffer (b, 0, numSamples);
    return f;
}

TEST (AudioDisplayComponentTest, MapsSamplesToPixelsWithTheLastSampleOnTheRightEdge)
{
    DisplayOnBuffer d (500, 1000);

    struct Case
    {
        int sample, x;
    };

    // Samples 999 and 1000 share x 500: the last sample already lies on the right edge, and the
    // end of the range, one past it, must not leave the display.
    for (const auto& c : { Case { 0, 0 }, Case { 200, 100 }, Case { 500, 250 }, Case { 999, 500 }, Case { 1000, 500 } })
        EXPECT_EQ (d.display.getXForSample (c.sample), c.x) << "sample " << c.sample;

    // The way back is not an exact inverse: x 500 gives 1000, the exclusive end, so sample 999
    // goes to 500 and returns as 1000. A range dragged to the right edge can therefore cover the
    // whole file.
    for (const auto& c : { Case { 0, 0 }, Case { 2, 1 }, Case { 200, 100 }, Case { 500, 250 }, Case { 1000, 500 } })
        EXPECT_EQ (d.display.getSampleForX (c.x), c.sample) << "x " << c.x;

    EXPECT_EQ (d.area().getBounds(), juce::Rectangle<int> (0, 0, 500, 100));
}

TEST (AudioDisplayComponentTest, DrawsAGridLinePerSampleFromTenPixelsPerSample)
{
    struct Case
    {
        int width;
        int lines;
    };

    // 20 samples: 20 pixels each on 400 pixels, 9 on 180.
    for (const auto& c : { Case { 400, 20 }, Case { 180, 0 } })
    {
        SCOPED_TRACE (c.width);
        DisplayOnBuffer d (c.width, 20);

        // One pixel wider than the display, so the line on its right edge is seen too.
        juce::Image image (juce::Image::ARGB, c.width + 1, 10, true);
        {
            juce::Graphics g (image);
            // The qualified call skips virtual dispatch, so the base class's overlay is tested
            // without what the derived display adds in its override.
            d.display.AudioDisplayComponent::paintOverChildren (g);
        }

        int columns = 0;

        // Counts columns with something drawn in row 5. A line smeared over two columns would
        // count twice and fail the test.
        for (int x = 0; x < image.getWidth(); ++x)
            columns += image.getPixelAt (x, 5).getAlpha() > 0 ? 1 : 0;

        EXPECT_EQ (columns, c.lines);
    }
}

TEST (AudioDisplayComponentTest, DraggedEdgesSetTheRangeAndKeepAreasAtLeastSixteenPixelsInside)
{
    struct Case
    {
        const char* name;
        bool leftEdge;
        int dx;
        bool constrained;
        juce::Rectangle<int> bounds;
        juce::Range<int> range;
    };

    // 1,000 samples on 500 pixels: a pixel is two samples; the sample of x is (int) (x * 2).
    const Case cases[] = {
        { "left edge in by 100", true, 100, false, { 100, 0, 400, 100 }, { 200, 1000 } },
        { "left edge to 10 pixels wide", true, 490, false, { 484, 0, 16, 100 }, { 968, 1000 } },
        { "right edge to 10 pixels wide", false, -490, false, { 0, 0, 16, 100 }, { 0, 32 } },
        { "left edge stopped by its allowed range", true, 20, true, { 50, 0, 450, 100 }, { 100, 1000 } },
    };

    // Dragging the left edge by 490 would leave 10 pixels, so it stops at 500 - 16 = 484, which is
    // sample 968. From the other side the right edge stops at 16, which is sample 32.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DisplayOnBuffer d (500, 1000);
        RangeCounter counter;
        d.display.addAreaListener (&counter);

        // The first range limits the left edge and the second the right edge, in pixels. Dragged
        // to 20, the left edge ends on 50, which is sample 100. The right edge at 500 lies inside
        // its range, which ends at 501.
        if (c.constrained)
            d.area().setConstrained ({ 50, 200 }, { 300, 501 });

        d.dragEdge (c.leftEdge, c.dx);

        EXPECT_EQ (d.area().getBounds(), c.bounds);
        EXPECT_EQ (d.buffer->getCurrentRange(), c.range);
        // One gesture of press, drag and release has to report one change, not one for each event.
        EXPECT_EQ (counter.calls, 1);
        EXPECT_EQ (counter.lastIndex, 0);
        // The counter is declared after the display's fixture and so dies first; it is taken off
        // the list while both still exist.
        d.display.removeAreaListener (&counter);
    }
}

TEST (AudioDisplayComponentTest, PressingAnEdgeWithoutMovingChangesNoRange)
{
    DisplayOnBuffer d (500, 1000);
    RangeCounter counter;
    d.display.addAreaListener (&counter);

    d.dragEdge (true, 0);
    d.dragEdge (false, 0);

    // The count matters as well as the range: writing the same range again would leave it at 0 to
    // 1000 but still notify listeners.
    EXPECT_EQ (counter.calls, 0);
    EXPECT_EQ (d.buffer->getCurrentRange(), juce::Range<int> (0, 1000));
}

TEST (AudioDisplayComponentTest, ACrossfadeAreaDrawsADiagonalAtGammaOneAndACurveAboveIt)
{
    struct Case
    {
        float gamma;
        bool mirrored;
        juce::Point<int> inside, outside;
    };

    // 30 x 30: the diagonal passes (12, 18); the curve of gamma 2 passes (12, 25.2).
    const Case cases[] = {
        { 1.0f, false, { 12, 20 }, { 12, 15 } },
        { 2.0f, false, { 12, 27 }, { 12, 20 } },
        { 1.0f, true, { 18, 20 }, { 18, 15 } },
        { 2.0f, true, { 18, 27 }, { 18, 20 } },
    };

    // At x 12 of 30 the height is 0.4 to the power of gamma, measured from the bottom: 30 * (1 -
    // 0.4) = 18 and 30 * (1 - 0.16) = 25.2. The area is filled below that line. Pixel (12, 20)
    // tells the gammas apart, being filled at 1 and empty at 2. Mirrored cases use x 30 - 12 = 18.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gamma);
        DisplayOnBuffer d (300, 1000);
        auto* area = d.display.addSampleArea (Area::LoopCrossfade);
        area->setGamma (c.gamma);
        area->setReversed (c.mirrored);
        area->setBounds (0, 0, 30, 30);

        juce::Image image (juce::Image::ARGB, 30, 30, true);
        {
            juce::Graphics g (image);
            area->paint (g);
        }

        EXPECT_GT (image.getPixelAt (c.inside.x, c.inside.y).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (c.outside.x, c.outside.y).getAlpha(), 0);
    }
}

TEST (MultiChannelAudioBufferDisplayTest, ADroppedWavLoadsAsOneUndoStep)
{
    const brindle::test::ScratchFolder scratch ("brindle-drop");
    const auto first = writeWav (scratch.folder.getChildFile ("first.wav"), 3000);
    const auto second = writeWav (scratch.folder.getChildFile ("second.wav"), 5000);
    DisplayOnBuffer d (400, 1000);
    d.buffer->restoreContentFromString (first.getFullPathName());
    // The first load must not remain in the history, or the check that nothing is left to undo
    // after one step would fail.
    d.undo.clearUndoHistory();

    ASSERT_TRUE (d.display.isInterestedInFileDrag ({ second.getFullPathName() }));
    d.display.filesDropped ({ second.getFullPathName() }, 10, 10);

    EXPECT_EQ (d.buffer->exportContentAsString(), second.getFullPathName());
    EXPECT_EQ (d.buffer->getBuffer().getNumSamples(), 5000);
    EXPECT_EQ (d.display.getShownFileName(), "second.wav");
    // Undoable loading is on for the drop alone; left on, later loads from code would be recorded
    // too.
    EXPECT_FALSE (d.buffer->isUsingUndoableLoad());

    ASSERT_TRUE (d.undo.undo());
    EXPECT_EQ (d.buffer->exportContentAsString(), first.getFullPathName());
    EXPECT_EQ (d.buffer->getBuffer().getNumSamples(), 3000);
    // Together with the restored path and length this proves the drop was a single step: one undo
    // brought everything back and used up the history.
    EXPECT_FALSE (d.undo.canUndo());

    // A double click empties the buffer, as one more undo step.
    d.display.mouseDoubleClick (test::click (d.display, { 50.0f, 50.0f }));
    EXPECT_EQ (d.buffer->getBuffer().getNumSamples(), 0);
    ASSERT_TRUE (d.undo.undo());
    EXPECT_EQ (d.buffer->getBuffer().getNumSamples(), 3000);
}

TEST (MultiChannelAudioBufferDisplayTest, AnInternalDragOfAnAudioFilePathLoadsIt)
{
    const brindle::test::ScratchFolder scratch ("brindle-drop");
    const auto wav = writeWav (scratch.folder.getChildFile ("dragged.wav"), 700);
    DisplayOnBuffer d (400, 1000);

    // The provider can load "sound", yet it is refused as a drag because it isn't the path of an
    // audio file.
    const juce::DragAndDropTarget::SourceDetails refused (juce::var ("sound"), nullptr, {});
    EXPECT_FALSE (d.display.isInterestedInDragSource (refused));

    const juce::DragAndDropTarget::SourceDetails path (juce::var (wav.getFullPathName()), nullptr, {});
    ASSERT_TRUE (d.display.isInterestedInDragSource (path));
    d.display.itemDropped (path);

    EXPECT_EQ (d.buffer->getBuffer().getNumSamples(), 700);
    ASSERT_TRUE (d.undo.undo());
    // Undo returns to a provider reference, not a file path, so the step has to keep the reference
    // string as it was.
    EXPECT_EQ (d.buffer->exportContentAsString(), "sound");
}

TEST (MultiChannelAudioBufferDisplayTest, TakesOnlyOneExistingAudioFileByAbsolutePath)
{
    const brindle::test::ScratchFolder scratch ("brindle-drop");
    const auto wav = writeWav (scratch.folder.getChildFile ("one.wav"), 100);
    const auto other = writeWav (scratch.folder.getChildFile ("two.wav"), 100);
    const auto text = scratch.folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const auto vexaFile = scratch.folder.getChildFile ("mono.vexa");
    // The content is plain text, so the file can be accepted only by its extension and its
    // existence, not by reading it.
    vexaFile.replaceWithText ("header");

    struct Case
    {
        const char* name;
        juce::StringArray files;
        bool taken;
    };

    const Case cases[] = {
        { "one wav", { wav.getFullPathName() }, true },
        { "a codec file", { vexaFile.getFullPathName() }, true },
        { "two wavs", { wav.getFullPathName(), other.getFullPathName() }, false },
        { "a text file", { text.getFullPathName() }, false },
        { "a folder", { scratch.folder.getFullPathName() }, false },
        { "a missing file", { scratch.folder.getChildFile ("gone.wav").getFullPathName() }, false },
        { "a relative path", { "one.wav" }, false },
        { "nothing", {}, false },
    };

    DisplayOnBuffer d (400, 1000);

    // The relative path names a file that does exist in the scratch folder, but without its folder
    // it is refused. The empty list has to be answered too, without reading a first element.
    for (const auto& c : cases)
        EXPECT_EQ (d.display.isInterestedInFileDrag (c.files), c.taken) << c.name;
}

TEST (MultiChannelAudioBufferDisplayTest, ShowsTheFileNameAfterTheLastBraceAndSlash)
{
    struct Case
    {
        juce::String reference;
        juce::String shown;
    };

    // Forward and backward slashes both end the folder part. The reference "-1" loads like the
    // others but shows no name.
    const Case cases[] = {
        { "{PROJECT_FOLDER}drums/loops/kick.wav", "kick.wav" },
        { "C:\\samples\\snare.wav", "snare.wav" },
        { "plain.wav", "plain.wav" },
        { "-1", "" },
    };

    for (const auto& c : cases)
    {
        DisplayOnBuffer d (400, 1000);
        // Registering the reference itself with the provider lets each one load without a file on
        // disk.
        d.provider->add (c.reference, 1, 100);
        d.buffer->restoreContentFromString (c.reference);
        EXPECT_EQ (d.display.getShownFileName(), c.shown) << c.reference;
    }
}

TEST (MultiChannelAudioBufferDisplayTest, ShowsTheHintOnlyWhenEmptyAndWideEnough)
{
    DisplayOnBuffer d (600, 1000);
    EXPECT_TRUE (d.display.getHintText().isEmpty());

    d.display.mouseDoubleClick (test::click (d.display, { 50.0f, 50.0f }));
    EXPECT_EQ (d.display.getHintText(), "Drop audio file or Right click to open browser");

    // The buffer is still empty here, so the width alone takes the hint away.
    d.display.setSize (120, 100);
    EXPECT_TRUE (d.display.getHintText().isEmpty());
}

TEST (MultiChannelAudioBufferDisplayTest, ShowsLoopMarkersOnlyForALoopInsideTheRange)
{
    struct Case
    {
        juce::Range<int> loop;
        bool shown;
    };

    // A loop over the full 1,000 samples is not marked, nor is an empty one. Starting at 0 is no
    // reason to hide it: 0 to 600 is shown because its end lies inside.
    for (const auto& c : { Case { { 0, 1000 }, false }, Case { { 100, 200 }, true }, Case { {}, false }, Case { { 0, 600 }, true } })
    {
        SCOPED_TRACE (c.loop.getStart());
        DisplayOnBuffer d (500, 1000, c.loop);
        EXPECT_EQ (d.display.isShowingLoop(), c.shown);

        if (c.shown)
        {
            juce::Image image (juce::Image::ARGB, 500, 100, true);
            juce::Graphics g (image);
            d.display.paintOverChildren (g);
            // With 500 pixels for 1,000 samples a sample is half a pixel, so the loop from 100 to
            // 200 has its markers at 50 and 100.
            EXPECT_FLOAT_EQ (d.display.getLoopStartX(), (float) c.loop.getStart() * 0.5f);
            EXPECT_FLOAT_EQ (d.display.getLoopEndX(), (float) c.loop.getEnd() * 0.5f);
        }
    }
}

TEST (MultiChannelAudioBufferDisplayTest, APlayPositionInTheRangeMovesTheCursor)
{
    DisplayOnBuffer d (500, 1000);
    d.buffer->setRange ({ 200, 600 });
    // The index counts from the start of the range, not of the file: 100 of the 400 samples from
    // 200 to 600 is 0.25. In the file that is sample 300, drawn at pixel 150.
    d.display.sampleIndexChanged (100);
    EXPECT_DOUBLE_EQ (d.display.getPlaybackPosition(), 0.25);

    // The ruler sits a quarter into the area from 100 to 300 pixels: a line at 150 on a faint
    // column 10 pixels wide.
    juce::Image image (juce::Image::ARGB, 500, 100, true);
    {
        juce::Graphics g (image);
        d.display.AudioDisplayComponent::paintOverChildren (g);
    }

    const auto alpha = [&image] (int x) { return image.getPixelAt (x, 50).getAlpha(); };
    EXPECT_GT (alpha (155), 0);
    // Pixel 155 has the faint column alone, while 150 has the line on top and must be more opaque.
    // 140 and 161 lie outside the column.
    EXPECT_GT (alpha (150), alpha (155));
    EXPECT_EQ (alpha (140), 0);
    EXPECT_EQ (alpha (161), 0);
}

TEST (MultiChannelAudioBufferDisplayTest, OpensTheBrowserInTheFolderOfTheFileElseInTheRoot)
{
    const brindle::test::ScratchFolder scratch ("brindle-drop");
    const auto sub = scratch.folder.getChildFile ("sub");
    sub.createDirectory();
    const auto wav = writeWav (sub.getChildFile ("in.wav"), 200);
    DisplayOnBuffer d (400, 1000);
    d.provider->setRootDirectory (scratch.folder);

    // The content is still "sound", which names no folder, so the browser falls back to the
    // provider's root.
    EXPECT_EQ (d.display.getBrowserStartFolder(), scratch.folder);

    d.buffer->restoreContentFromString (wav.getFullPathName());
    EXPECT_EQ (d.display.getBrowserStartFolder(), sub);
}

TEST (MultiChannelAudioBufferDisplayTest, LoadsFromAnotherThreadWhileTheThumbnailBuildsEndWithTheLastFile)
{
    test::BufferWithUndo b;
    // The three entries differ in length, and "middle" also in channel count, so a stale thumbnail
    // can be told from the final one.
    b.provider->add ("long", 2, 441000);
    b.provider->add ("middle", 1, 88200);
    b.provider->add ("last", 2, 50000);
    MultiChannelAudioBufferDisplay display;
    display.setSize (800, 120);
    display.setAudioFile (b.buffer.get());

    std::atomic<bool> done { false };
    std::thread loader ([&b, &done] {
        for (int i = 0; i < 6; ++i)
        {
            b.buffer->restoreContentFromString ("long");
            // The pause gives the thumbnail a chance to start on the long file before the next
            // load replaces it.
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
            b.buffer->restoreContentFromString ("middle");
        }

        b.buffer->restoreContentFromString ("last");
        done = true;
    });

    // The message thread keeps dispatching while the loader works; a bare join here would block it
    // and the display's updates with it.
    const bool finished = runMessageLoopUntil ([&done] { return done.load(); }, 20000);
    // The join comes before the assertion, since a failed ASSERT_TRUE returns from the test and
    // destroying a joinable std::thread ends the program.
    loader.join();
    ASSERT_TRUE (finished);

    auto& t = display.getThumbnail();
    // Not building isn't enough, as it can hold before the last rebuild starts. The right path
    // rules out the mono "middle", and the length in seconds times 44,100 rules out "long"; 50001
    // leaves room for rounding.
    ASSERT_TRUE (runMessageLoopUntil ([&t] { return ! t.isBuilding() && ! t.getRightPath().isEmpty() && t.getTotalLength() * 44100.0 < 50001.0; }, 10000));
    EXPECT_EQ (VariantBuffer::getBuffer (t.getLeftBuffer())->getSize(), 50000);
    EXPECT_EQ (VariantBuffer::getBuffer (t.getRightBuffer())->getSize(), 50000);
    EXPECT_EQ (display.getSampleArea (0)->getSampleRange(), juce::Range<int> (0, 50000));
}

// Only the id matters to these tests: parsing reports success without adding items, and there is
// no data provider.
struct StubProvider : public MultiChannelAudioBuffer::XYZProviderBase
{
    explicit StubProvider (const juce::Identifier& i) : id (i) {}

    juce::Identifier getId() const override { return id; }
    bool parse (const juce::String&, juce::Array<MultiChannelAudioBuffer::XYZItem>&) override { return true; }
    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }

    juce::Identifier id;
};

MultiChannelAudioBuffer::XYZProviderRegistry::Ptr twoProviders()
{
    MultiChannelAudioBuffer::XYZProviderRegistry::Ptr r = new MultiChannelAudioBuffer::XYZProviderRegistry();

    // The factory captures the id by value because it runs after the loop's list is gone. The
    // order of registration is the order the mode buttons are expected in.
    for (const auto& id : { XYZProviderIds::SampleMap, XYZProviderIds::SFZ })
        r->registerProvider (id, [id] { return new StubProvider (id); });

    return r;
}

TEST (XYZMultiChannelAudioBufferEditorTest, ShowsAModeButtonPerProviderWithTheActiveOneOn)
{
    struct Case
    {
        juce::Identifier active;
        juce::String toggled;
    };

    for (const auto& c : { Case { {}, "Single Sample" }, Case { XYZProviderIds::SFZ, "SFZ" } })
    {
        // The buffer is declared before the editor, so the editor that points to it is destroyed
        // first.
        test::BufferWithUndo b;
        b.buffer->setXYZProviderRegistry (twoProviders());
        b.buffer->setXYZProvider (c.active);

        XYZMultiChannelAudioBufferEditor editor;
        editor.setSize (300, 200);
        editor.setEditedObject (b.buffer.get());

        // Two providers plus the button for a single sample, which stands for having no provider,
        // the null id of the first case.
        ASSERT_EQ (editor.getNumButtons(), 3);
        juce::StringArray texts, on;

        for (int i = 0; i < editor.getNumButtons(); ++i)
        {
            texts.add (editor.getButton (i)->getButtonText());

            if (editor.getButton (i)->getToggleState())
                on.add (editor.getButton (i)->getButtonText());
        }

        EXPECT_EQ (texts, juce::StringArray ("Single Sample", "SampleMap", "SFZ"));
        EXPECT_EQ (on, juce::StringArray (c.toggled));
        // The buttons share the width equally, 300 / 3 = 100 each, so the third starts at 200.
        EXPECT_EQ (editor.getButton (2)->getBounds(), juce::Rectangle<int> (200, 0, 100, 24));
        EXPECT_EQ (dynamic_cast<MultiChannelAudioBufferDisplay*> (editor.getContent()) != nullptr, c.active.isNull());
    }
}

TEST (XYZMultiChannelAudioBufferEditorTest, AButtonSwitchesTheBufferAndARowOfEighteenPixelsLeavesNoContent)
{
    test::BufferWithUndo b;
    b.buffer->setXYZProviderRegistry (twoProviders());
    XYZMultiChannelAudioBufferEditor editor;
    editor.setSize (300, 18);
    editor.setEditedObject (b.buffer.get());

    ASSERT_NE (editor.getContent(), nullptr);
    // The button row takes the full 18 pixels, less than its usual 24. The content must still
    // exist, with a height of 0 below the row.
    EXPECT_EQ (editor.getContent()->getBounds(), juce::Rectangle<int> (0, 18, 300, 0));
    EXPECT_EQ (editor.getButton (0)->getHeight(), 18);

    editor.getButton (1)->triggerClick();
    // triggerClick() posts the click instead of running it, so the switch happens while the
    // message loop runs.
    ASSERT_TRUE (runMessageLoopUntil ([&b] { return b.buffer->isXYZ(); }));
    EXPECT_EQ (b.buffer->getXYZProvider()->getId(), XYZProviderIds::SampleMap);

    editor.getButton (0)->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&b] { return ! b.buffer->isXYZ(); }));
    // The content is fetched again, because the kind of component depends on the mode and an
    // earlier pointer may be out of date.
    EXPECT_NE (dynamic_cast<MultiChannelAudioBufferDisplay*> (editor.getContent()), nullptr);
}

TEST (DataEditorsTest, ABufferGetsTheDisplayAloneWithoutProvidersAndTheModeEditorWithThem)
{
    // The editors have to be registered before createEditor() can find one for a buffer.
    registerDataEditors();

    test::BufferWithUndo single;
    auto singleEditor = EditorRegistry::createEditor (single.buffer.get());
    auto* display = dynamic_cast<MultiChannelAudioBufferDisplay*> (singleEditor.get());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getBuffer(), single.buffer.get());

    test::BufferWithUndo mapped;
    // The provider registry is set before the editor is created, since it decides which of the two
    // editors the buffer gets. No provider needs to be active for that.
    mapped.buffer->setXYZProviderRegistry (twoProviders());
    auto mappedEditor = EditorRegistry::createEditor (mapped.buffer.get());
    auto* modes = dynamic_cast<XYZMultiChannelAudioBufferEditor*> (mappedEditor.get());
    ASSERT_NE (modes, nullptr);
    EXPECT_EQ (modes->getNumButtons(), 3);
}
} // namespace
} // namespace norvo
