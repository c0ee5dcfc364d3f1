#pragma once

#include "base/CheckedJson.h"
#include "ui/dialogs/core/BackgroundTask.h"

namespace norvo::multipage::factory
{
/** Sends one GET or POST request to "Source" with the "Parameters" object as its parameters
    and "ExtraHeaders", and lets the script's onResponse(status, reply) judge the answer: an
    empty text is a success, any other text the failure. "Code", which defines the handler,
    and the handler run on the message thread, in the state's one engine; the request runs on
    the job thread and a stop ends it, also while it connects. */
class HttpRequest : public BackgroundTask
{
public:
    HttpRequest (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "HttpRequest"; }

    static juce::Result performTaskStatic (WaitJob& job);

    static const juce::String defaultCode;

    /** How long a connection may take. */
    static constexpr int connectionTimeoutMs = 5000;

    /** The longest reply that is read: the most the checked JSON reader takes. */
    static constexpr size_t maxReplyBytes = JsonLimits {}.maxBytes;
};
} // namespace norvo::multipage::factory
