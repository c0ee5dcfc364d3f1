#include "engine/dsp/FadingDelayLine.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo
{
// A delay time from outside (a node's parameter, a script) that is NaN, negative, infinite or
// past the line takes the nearest delay the line has.
TEST (FadingDelayLine, DelayTimesOutsideTheLineTakeTheNearestItHas)
{
    using Line = FadingDelayLine<1024>;
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    const std::pair<double, int> cases[] = {
        { 0.5, 50 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { -1.0, 0 },
        { -infinity, 0 },
        { 11.0, Line::maxDelay },
        { 1.0e12, Line::maxDelay },
        { infinity, Line::maxDelay },
    };

    for (const auto& [seconds, expected] : cases)
    {
        Line line;
        line.setSampleRate (100.0);
        line.setDelayTimeSeconds (seconds);
        EXPECT_EQ (line.getDelay(), expected) << seconds << " s";
    }
}

// A clear ends a running crossfade at once: the line then runs at the newest time asked for,
// whether that time started the fade or waited for its end, and is silent for exactly that long.
TEST (FadingDelayLine, AClearDuringACrossfadeRunsAtTheNewestTimeAskedFor)
{
    using Line = FadingDelayLine<1024>;

    struct Case
    {
        const char* name;
        int waitingTime; // asked for during the fade, or -1
        bool cleared;
        int expected;
    };

    const Case cases[] = {
        { "fade runs out, the waiting time follows", 30, false, 30 },
        { "cleared with a time waiting", 30, true, 30 },
        { "cleared with none waiting", -1, true, 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Line line;
        line.setFadeLength (8);
        line.setDelayTimeSamples (10);

        for (int i = 0; i < 20; ++i)
            line.processSample (0.0f);

        line.setDelayTimeSamples (20);
        line.processSample (0.0f);

        if (c.waitingTime >= 0)
            line.setDelayTimeSamples (c.waitingTime);

        if (c.cleared)
            line.clear();
        else
            for (int i = 0; i < 40; ++i)
                line.processSample (0.0f);

        EXPECT_EQ (line.getDelay(), c.expected);

        std::vector<float> out;

        for (int i = 0; i < 60; ++i)
            out.push_back (line.processSample (i == 0 ? 1.0f : 0.0f));

        for (int i = 0; i < 60; ++i)
            EXPECT_EQ (out[(size_t) i], i == c.expected ? 1.0f : 0.0f) << i;
    }
}
} // namespace norvo
