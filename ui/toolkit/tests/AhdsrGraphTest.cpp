/*
 * Checks the envelope graph's path, the ball that marks the playing position, and how the graph
 * reacts to its ring buffer. The fixture sizes the buffer and the graph; each test writes envelope
 * values through the ring and attaches the buffer with setEditedObject, after which the path is
 * there to compare. The expected points hold for the fixture's graph size alone. The last test
 * also needs a running message loop.
 */
#include "tests/support/MessageLoop.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/tests/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvo::test
{
namespace
{
using P = AhdsrGraph;

struct AhdsrGraphTest : public ::testing::Test
{
    AhdsrGraphTest()
    {
        buffer->setPropertyObject (new AnySizeProperties (2002));
        buffer->setRingBufferSize (1, P::numDisplayValues);
        // The expected points depend on this size: the loudest level lies at y = 3 and silence at
        // y = 103, three pixels inside the top and bottom edges.
        graph.setSize (206, 106);
    }

    // attack ms, attack dB, hold ms, decay ms, sustain dB, release ms, curve
    // Through the ring, as the envelope writes them; the buffer reads them at its next event.
    void setValues (std::initializer_list<float> values)
    {
        // Values left out of the list stay 0. The list must not be longer than numDisplayValues,
        // since the copy below does not check the array's end.
        float data[P::numDisplayValues] = {};
        std::copy (values.begin(), values.end(), data);
        const float* channels[] = { data };
        buffer->write (channels, 1, P::numDisplayValues);
        buffer->read (buffer->getReadBuffer());
    }

    SimpleRingBuffer::Ptr buffer = new SimpleRingBuffer();
    AhdsrGraph graph;
};

void expectPoints (const juce::Path& p, const std::vector<juce::Point<float>>& expected)
{
    const auto points = endPointsOf (p);
    // A different count leaves this helper before the loop can index past the shorter list. It
    // does not end the calling test, which goes on with its next statement.
    ASSERT_EQ (points.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (points[i].x, expected[i].x, 1.0e-3f) << "point " << i;
        EXPECT_NEAR (points[i].y, expected[i].y, 1.0e-3f) << "point " << i;
    }
}
} // namespace

TEST_F (AhdsrGraphTest, TheEnvelopeFollowsItsTimesAndLevels)
{
    struct Case
    {
        const char* name;
        std::initializer_list<float> values;
        std::vector<juce::Point<float>> points; // attack end, hold end, decay end, sustain end, release end
    };

    // Expected points from the drawing formulas, computed apart from the code.
    const Case cases[] = {
        { "a long attack only", { 20000, 0, 0, 0, 0, 0, 0 }, { { 43, 3 }, { 43, 3 }, { 43, 3 }, { 160, 3 }, { 160, 103 } } },
        { "the peak held at the higher sustain",
          { 1000, -20, 500, 2000, -6, 3000, 0.5f },
          { { 24.971211f, 35.453422f }, { 44.098261f, 35.453422f }, { 145.051436f, 35.453422f }, { 160, 35.453422f }, { 187.370217f, 103 } } },
        { "silent levels and the longest decay",
          { 10, -100, 0, 20000, -100, 0, 0 },
          { { 11.746897f, 103 }, { 11.746897f, 103 }, { 160, 103 }, { 160, 103 }, { 160, 103 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setValues (c.values);
        graph.setEditedObject (buffer.get());
        expectPoints (graph.getEnvelopePath(), c.points);
        // Detached here, so that the next case attaches the buffer afresh after its own values
        // have been written.
        graph.setEditedObject (nullptr);
    }
}

TEST_F (AhdsrGraphTest, TheStateHighlightsASectionAndPlacesTheBall)
{
    setValues ({ 1000, -20, 500, 2000, -6, 3000, 0.5f });
    graph.setEditedObject (buffer.get());

    struct Case
    {
        // State 1.5 is halfway through the hold, which puts the ball at x = (24.971211 +
        // 44.098261) / 2 = 34.534736. The other states expect no ball; the last of them, 1.0e10,
        // is too large for an int, so it also covers a state that cannot simply be cast to a
        // section number.
        float state;
        bool hasBall;
        juce::Point<float> ball;
    };

    // Mid-hold: halfway between the attack end and the hold end, on the hold's level.
    const Case cases[] = {
        { -1.0f, false, {} },
        { 1.5f, true, { (24.971211f + 44.098261f) / 2.0f, 35.453422f } },
        { 4.2f, false, {} },
        { 1.0e10f, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        graph.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, c.state);
        const auto ball = graph.getBallPosition();
        // Stops the test before the optional is dereferenced below when a ball is expected but
        // missing.
        ASSERT_EQ (ball.has_value(), c.hasBall);

        if (c.hasBall)
        {
            EXPECT_NEAR (ball->x, c.ball.x, 1.0e-3f);
            EXPECT_NEAR (ball->y, c.ball.y, 0.05f);
        }
    }
}

TEST_F (AhdsrGraphTest, AReadBufferOfAnotherLengthChangesNothing)
{
    setValues ({ 20000, 0, 0, 0, 0, 0, 0 });
    graph.setEditedObject (buffer.get());
    const auto before = graph.getEnvelopePath();

    // The ring now holds 8 samples instead of numDisplayValues, so its content can't be taken as
    // an envelope; a refresh has to keep the path built earlier.
    buffer->setRingBufferSize (1, 8);
    graph.refresh();
    EXPECT_EQ (graph.getEnvelopePath(), before);
}

TEST_F (AhdsrGraphTest, AnEventSentOnAnotherThreadRebuildsOnTheMessageThread)
{
    setValues ({ 20000, 0, 0, 0, 0, 0, 0 });
    graph.setEditedObject (buffer.get());
    const auto before = graph.getEnvelopePath();

    // Written while the graph is attached. The path may not follow yet, as the check after the
    // join shows.
    setValues ({ 1000, -20, 500, 2000, -6, 3000, 0.5f });
    std::thread other ([this] { buffer->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, {}, juce::sendNotificationSync); });
    other.join();
    // The other thread has finished its synchronous send, yet the path is still the old one: the
    // rebuild waits for the message loop, which has not run since.
    EXPECT_EQ (graph.getEnvelopePath(), before);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return graph.getEnvelopePath() != before; }));
    expectPoints (graph.getEnvelopePath(), { { 24.971211f, 35.453422f }, { 44.098261f, 35.453422f }, { 145.051436f, 35.453422f }, { 160, 35.453422f }, { 187.370217f, 103 } });
}
} // namespace norvo::test
