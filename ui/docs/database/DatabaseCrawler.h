#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The crawler of the documentation database, which writes its cache and HTML pages. */
class DatabaseCrawler
{
public:
    /** Where the crawler's log lines go, held by weak reference; the base drops them. */
    class Logger
    {
    public:
        virtual ~Logger() = default;
        virtual void logMessage (const juce::String&) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Logger)
    };
};
} // namespace norvo
