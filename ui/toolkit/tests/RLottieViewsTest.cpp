/*
 * Exercises the Lottie preview widgets without a running message loop, giving them a manager that
 * is ready from construction and the shared square animation of 60 frames at 30 per second. Text
 * goes into the editor component through loadFromText, which fills the preview; the play button
 * and the timeline then steer the preview's timer and frame counter. State is read back right
 * after each call, so the tests notify synchronously or call a timer callback themselves. The last
 * test covers the text editor that a label opens.
 */
#include "ui/toolkit/RLottieComponent.h"
#include "ui/toolkit/widgets/MultilineLabel.h"

#include "tests/support/LottieTestData.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace norvo::test
{
namespace
{
struct ReadyManager : public RLottieManager
{
    ReadyManager() { setInitResult (juce::Result::ok()); }
    juce::File getLibraryFile() const override { return {}; }
};

// Runs a shell line with the system's own zstd and base64, so packing is checked against them.
juce::String runShell (const juce::String& line)
{
    juce::ChildProcess p;

    if (! p.start (juce::StringArray { "/bin/sh", "-c", line }))
        return {};

    // The output is read to its end before the wait: a child that fills its pipe while nobody
    // reads would block and never finish.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (10000);
    return out.trim();
}

// Parsing and printing again on one line removes differences in spacing and line breaks, so two
// texts compare by content.
juce::String canonical (const juce::String& json)
{
    return juce::JSON::toString (juce::JSON::parse (json), true);
}
} // namespace

TEST (RLottieDevComponentTest, LoadsJsonPackedByTheToolsAndPacksItSoTheToolsUnpackIt)
{
    ReadyManager manager;
    RLottieDevComponent dev (&manager);
    dev.setSize (600, 400);

    // Both files are deleted when these objects go, so they must outlive the shell lines that read
    // them.
    const juce::TemporaryFile json (".json"), packedText (".txt");
    json.getFile().replaceWithText (brindle::test::squareLottieAnimation());
    // ChildProcess captures the error stream along with the output by default, so -q keeps zstd's
    // messages out of the packed text; -w0 keeps the base64 on one line.
    const auto packed = runShell ("zstd -q -c '" + json.getFile().getFullPathName() + "' | base64 -w0");
    ASSERT_TRUE (packed.isNotEmpty());

    ASSERT_TRUE (dev.loadFromText (packed).wasOk());
    ASSERT_NE (dev.preview.getAnimation(), nullptr);
    EXPECT_EQ (dev.preview.getAnimation()->getNumFrames(), 60);
    EXPECT_EQ (canonical (dev.getEditorText()), canonical (brindle::test::squareLottieAnimation()));

    ASSERT_TRUE (dev.compressEditorText().wasOk());
    packedText.getFile().replaceWithText (dev.getEditorText());
    const auto unpacked = runShell ("base64 -d '" + packedText.getFile().getFullPathName() + "' | zstd -q -d -c");
    EXPECT_EQ (canonical (unpacked), canonical (brindle::test::squareLottieAnimation()));
}

TEST (RLottieDevComponentTest, PastedTextThatIsNoAnimationIsReportedAndChangesNothing)
{
    ReadyManager manager;
    RLottieDevComponent dev (&manager);
    ASSERT_TRUE (dev.loadFromText (brindle::test::squareLottieAnimation()).wasOk());
    // Comparing this pointer later shows that a refused text leaves the very same animation object
    // in place, not an equal new one.
    auto* before = dev.preview.getAnimation();
    const auto text = dev.getEditorText();

    for (auto bad : { "not an animation", "{\"v\": 1", "{\"layers\": 3}", "KLUv/QBYAQAA" })
    {
        EXPECT_TRUE (dev.loadFromText (bad).failed()) << bad;
        EXPECT_EQ (dev.preview.getAnimation(), before) << bad;
        EXPECT_EQ (dev.getEditorText(), text) << bad;
    }
}

TEST (RLottieDevComponentTest, PlayRunsAtTheFrameRateAndMovingTheTimelineStopsAtItsFrame)
{
    ReadyManager manager;
    RLottieDevComponent dev (&manager);
    dev.setSize (600, 400);
    ASSERT_TRUE (dev.loadFromText (brindle::test::squareLottieAnimation()).wasOk());

    // The synchronous notification runs the button's listeners before this call returns, so the
    // lines below see the playing state.
    dev.playButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (dev.playButton.getButtonText(), "Stop");
    EXPECT_FALSE (dev.timeline.isEnabled());
    EXPECT_EQ (dev.getTimerInterval(), 50);
    EXPECT_EQ (dev.preview.getTimerInterval(), 33) << "1000 ms / 30 frames per second";

    // Half of 60 frames is frame 30. The move also has to switch the button off and stop both
    // timers, the component's own and the preview's.
    dev.timeline.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FALSE (dev.playButton.getToggleState());
    EXPECT_EQ (dev.playButton.getButtonText(), "Play");
    EXPECT_TRUE (dev.timeline.isEnabled());
    EXPECT_FALSE (dev.isTimerRunning());
    EXPECT_FALSE (dev.preview.isTimerRunning());
    EXPECT_EQ (dev.preview.frameCounter, 30);
}

// The rate comes from the file: one so slow that a frame lasts past an int of milliseconds waits
// as long as a timer can, instead of whatever the overflow gives.
TEST (RLottieDevComponentTest, PlayWaitsBetweenFramesAsLongAsTheFilesRateSays)
{
    ReadyManager manager;

    // The interval is 1000 ms over the rate: 1000 / 0.5 = 2000, while 1000 / 1e-30 = 1e33 is far
    // past an int. For 1e-40 the quotient 1e43 would not even fit a float.
    const std::pair<const char*, int> cases[] = {
        { "30", 33 }, // control
        { "0.5", 2000 },
        { "1e-30", std::numeric_limits<int>::max() },
        { "1e-40", std::numeric_limits<int>::max() },
    };

    for (const auto& [rate, interval] : cases)
    {
        RLottieDevComponent dev (&manager);
        dev.setSize (600, 400);
        const auto text = brindle::test::squareLottieAnimation().replace ("\"fr\":30", "\"fr\":" + juce::String (rate));

        ASSERT_TRUE (dev.loadFromText (text).wasOk()) << rate;

        dev.playButton.setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (dev.preview.getTimerInterval(), interval) << rate;
        dev.playButton.setToggleState (false, juce::sendNotificationSync);
    }
}

TEST (RLottieComponentTest, ScaleTwoDoublesTheCanvasAndTheTimerWrapsTheFrame)
{
    ReadyManager manager;
    RLottieComponent view (&manager);
    auto a = std::make_unique<RLottieAnimation> (&manager, brindle::test::squareLottieAnimation());
    a->setScaleFactor (2.0f);
    // The view owns the animation after the move, so the plain pointer is taken first and is valid
    // only while the view keeps that animation.
    auto* animation = a.get();
    view.setAnimation (std::move (a));
    view.setSize (100, 50);

    // The view's 100 x 50 reaches the animation, whose scale of 2 was set before the hand-over and
    // still applies.
    EXPECT_EQ (animation->renderCurrentFrame().getBounds(), juce::Rectangle<int> (200, 100));

    // 59 is the last of the 60 frames, so a single tick has to wrap to 0 rather than reach 60.
    view.frameCounter = 59;
    view.timerCallback();
    EXPECT_EQ (view.frameCounter, 0);
}

TEST (MultilineLabelTest, ItsEditorStartsNewLinesOnlyWhenMultiline)
{
    for (bool multiline : { false, true })
    {
        juce::Component parent;
        MultilineLabel label ("l");
        // Mode and justification are set before showEditor, because the checks are on the editor
        // that call creates.
        label.setMultiline (multiline);
        label.justification = juce::Justification::centredLeft;
        parent.addAndMakeVisible (label);
        label.setBounds (0, 0, 100, 40);
        label.showEditor();

        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->isMultiLine(), multiline);
        EXPECT_EQ (editor->getReturnKeyStartsNewLine(), multiline);
        EXPECT_EQ (editor->getJustificationType().getFlags(), juce::Justification::centredLeft);
        label.hideEditor (true);
    }
}
} // namespace norvo::test
