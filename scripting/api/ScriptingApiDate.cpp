/*
 * Gives scripts the wall clock and converts between milliseconds since 1970 and ISO 8601 texts.
 * The registered lambdas convert the script arguments and forward to static functions, which use
 * no member and can be called without an object. Reading a text and taking the current time are
 * left to juce::Time, while writing a given time is done by hand here.
 */
#include "scripting/api/ScriptingApiDate.h"

#include "base/SaturatingCast.h"

#include <algorithm>
#include <limits>

namespace norvo::ScriptingApi
{
Date::Date (Processor* owner) : ApiClass (0), ScriptingObject (owner)
{
    using A = const juce::var*;

    addFunction ("getSystemTimeISO8601", 1, [] (ApiClass&, A a) -> juce::var { return getSystemTimeISO8601 ((bool) a[0]); });
    addFunction ("getSystemTimeMs", 0, [] (ApiClass&, A) -> juce::var { return getSystemTimeMs(); });
    addFunction ("millisecondsToISO8601", 2, [] (ApiClass&, A a) -> juce::var {
        return millisecondsToISO8601 (saturatingInt64 (a[0]), (bool) a[1]);
    });
    addFunction ("ISO8601ToMilliseconds", 1, [] (ApiClass&, A a) -> juce::var { return ISO8601ToMilliseconds (a[0].toString()); });
}

Date::~Date() = default;

juce::Identifier Date::getObjectName() const
{
    static const juce::Identifier name ("Date");
    return name;
}

juce::String Date::getSystemTimeISO8601 (bool includeDividerCharacters)
{
    return juce::Time::getCurrentTime().toISO8601 (includeDividerCharacters);
}

juce::int64 Date::getSystemTimeMs()
{
    return juce::Time::currentTimeMillis();
}

// The dependency's writer truncates towards zero, so a time before 1970 gets negative seconds
// that no reader takes back. The clock time is read at the whole second below the time instead,
// and the milliseconds past it are counted up from there.
juce::String Date::millisecondsToISO8601 (juce::int64 milliseconds, bool includeDividerCharacters)
{
    // Rounding down to a whole second may go up to 999 ms below the input, so the lowest inputs
    // are raised first to keep seconds * 1000 from overflowing.
    milliseconds = std::max (milliseconds, std::numeric_limits<juce::int64>::min() + 1000);

    auto seconds = milliseconds / 1000;

    // Division truncates towards zero, so -1 ms gives second 0 with remainder -1. Stepping down
    // makes it second -1 with a fraction of 999.
    if (milliseconds % 1000 < 0)
        --seconds;

    const auto fraction = (int) (milliseconds - seconds * 1000);
    // The % operator keeps the sign, so second -1 needs the added 60 to become 59.
    const auto second = (int) (((seconds % 60) + 60) % 60);
    const juce::Time wholeSecond (seconds * 1000);

    return juce::String::formatted (includeDividerCharacters ? "%04d-%02d-%02dT%02d:%02d:%02d.%03d" : "%04d%02d%02dT%02d%02d%02d.%03d",
                                    wholeSecond.getYear(), wholeSecond.getMonth() + 1, wholeSecond.getDayOfMonth(),
                                    wholeSecond.getHours(), wholeSecond.getMinutes(), second, fraction)
           + wholeSecond.getUTCOffsetString (includeDividerCharacters);
}

juce::int64 Date::ISO8601ToMilliseconds (const juce::String& text)
{
    return juce::Time::fromISO8601 (text).toMilliseconds();
}
} // namespace norvo::ScriptingApi
