/*
 * Turns the pieces of a report into one console text, by a route the calling thread decides. On
 * the audio or export thread the bytes go into a FixedReport handed to the console handler;
 * elsewhere they are joined into a juce::String and posted at once. Both routes start the
 * follower's share at the same part. Text parts only borrow their bytes, so the strings behind
 * them must live until the call returns.
 */
#include "norvoscript/ScriptErrorReport.h"

#include "engine/core/controller/CodeHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Processor.h"

#include <charconv>
#include <cstring>

namespace norvo
{
ReportPart::ReportPart (const char* text) noexcept : utf8 (text != nullptr ? text : ""), numBytes (std::strlen (utf8)) {}

ReportPart::ReportPart (const juce::String& text) noexcept : utf8 (text.toRawUTF8()), numBytes (text.getNumBytesAsUTF8()) {}

ReportPart::ReportPart (const juce::Identifier& id) noexcept : ReportPart (id.getCharPointer().getAddress()) {}

ReportPart::ReportPart (int number) noexcept : ReportPart ((juce::int64) number) {}

ReportPart::ReportPart (juce::int64 number) noexcept
{
    // utf8 stays null, so data() answers with digits. The longest int64 takes 20 characters, which
    // fits the 23 offered; the last byte stays zero as terminator.
    numBytes = (size_t) (std::to_chars (digits, digits + sizeof (digits) - 1, number).ptr - digits);
}

ReportPart::ReportPart (double number) noexcept
{
    // 0.1234567 is written as 0.123457.
    numBytes = (size_t) (std::to_chars (digits, digits + sizeof (digits) - 1, number, std::chars_format::general, 6).ptr - digits);
}

void reportScriptParts (const Processor* source, const ReportPart* parts, size_t numParts,
                        FixedReportFollower* follower, const void* tag, size_t followerStart)
{
    reportScriptPartsTo (source != nullptr ? const_cast<Processor*> (source)->getMainController() : nullptr, source, parts, numParts, follower, tag, followerStart);
}

// Audio thread: copies the parts, allocating nothing.
void reportScriptPartsTo (MainController* mc, const Processor* source, const ReportPart* parts, size_t numParts,
                          FixedReportFollower* follower, const void* tag, size_t followerStart)
{
    // Also reached when the source is null, so such a report is dropped.
    if (mc == nullptr)
        return;

    if (isAudioOrExportThread (mc))
    {
        FixedReport r;
        r.source = const_cast<Processor*> (source);
        r.follower = follower;
        r.tag = tag;

        for (size_t i = 0; i < numParts; ++i)
        {
            // With three parts and a followerStart of 1, the mark falls between the first and
            // second part.
            if (i == followerStart)
                r.markFollowerStart();

            r.append (parts[i].data(), parts[i].size());
        }

        mc->getConsoleHandler().postFixedReport (std::move (r));
        return;
    }

    juce::String text, followed;

    for (size_t i = 0; i < numParts; ++i)
    {
        const auto part = juce::String::fromUTF8 (parts[i].data(), (int) parts[i].size());
        text += part;

        if (follower != nullptr && i >= followerStart)
            followed += part;
    }

    mc->postConsoleMessage (text, ProcessorModelHost::ConsoleLevel::Normal, source);

    if (follower != nullptr)
        follower->fixedReportArrived (tag, followed);
}
} // namespace norvo
