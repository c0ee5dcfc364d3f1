#include "scripting/api/ScriptingApiDate.h"

#include "base/SaturatingCast.h"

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

juce::String Date::millisecondsToISO8601 (juce::int64 milliseconds, bool includeDividerCharacters)
{
    return juce::Time (milliseconds).toISO8601 (includeDividerCharacters);
}

juce::int64 Date::ISO8601ToMilliseconds (const juce::String& text)
{
    return juce::Time::fromISO8601 (text).toMilliseconds();
}
} // namespace norvo::ScriptingApi
