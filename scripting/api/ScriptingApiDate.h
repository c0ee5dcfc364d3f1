#pragma once

#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo::ScriptingApi
{
/** "Date": the wall clock in milliseconds since 1970 and ISO 8601 texts in local time. Any
    thread, no lock. */
class Date : public ApiClass,
             public ScriptingObject
{
public:
    explicit Date (Processor* owner);
    ~Date() override;

    juce::Identifier getObjectName() const override;

    static juce::String getSystemTimeISO8601 (bool includeDividerCharacters);
    static juce::int64 getSystemTimeMs();
    static juce::String millisecondsToISO8601 (juce::int64 milliseconds, bool includeDividerCharacters);

    /** 0 for a text that is no ISO 8601 time. */
    static juce::int64 ISO8601ToMilliseconds (const juce::String& text);
};
} // namespace norvo::ScriptingApi
