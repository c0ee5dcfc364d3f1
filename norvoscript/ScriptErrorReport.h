#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace norvo
{
class MainController;
class Processor;
class FixedReportFollower;

/** One piece of a report's text: a text it only points at, or a number it writes into itself.
    Making one allocates nothing, so a report made of pieces can be made on the audio thread. */
class ReportPart
{
public:
    ReportPart (const char* text) noexcept;
    ReportPart (const juce::String& text) noexcept;
    ReportPart (const juce::Identifier& id) noexcept;
    ReportPart (int number) noexcept;
    ReportPart (juce::int64 number) noexcept;
    // Six significant digits, as juce::String (double) writes a number.
    ReportPart (double number) noexcept;

    ReportPart (const ReportPart&) = delete;
    ReportPart& operator= (const ReportPart&) = delete;

    const char* data() const noexcept { return utf8 != nullptr ? utf8 : digits; }
    size_t size() const noexcept { return numBytes; }

private:
    const char* utf8 = nullptr;
    size_t numBytes = 0;
    char digits[24] {};
};

/** The quiet report of a script API method that could not do what it was asked: the text, its
    parts joined, goes to the console at message level and the call returns its fallback. On the
    audio thread the parts are copied into the console's fixed hand-over, and the message thread
    makes the same text of them; pass the parts rather than a text joined before, which allocates.
    A follower given is told of the text from the part at followerStart on, on the message thread. */
void reportScriptParts (const Processor* source, const ReportPart* parts, size_t numParts,
                        FixedReportFollower* follower = nullptr, const void* tag = nullptr, size_t followerStart = 0);

/** The same, to the console of the instance given, for a reporter that knows it apart from its source. */
void reportScriptPartsTo (MainController* mc, const Processor* source, const ReportPart* parts, size_t numParts,
                          FixedReportFollower* follower = nullptr, const void* tag = nullptr, size_t followerStart = 0);

template <typename... Parts>
void reportScriptError (const Processor* source, const Parts&... parts)
{
    const ReportPart list[] = { ReportPart (parts)... };
    reportScriptParts (source, list, sizeof...(Parts));
}
} // namespace norvo
