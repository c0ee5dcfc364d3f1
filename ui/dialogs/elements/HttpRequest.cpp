#include "ui/dialogs/elements/HttpRequest.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/elements/Tasks.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

const juce::String HttpRequest::defaultCode ("function onResponse(status, obj)\n{\n\tif(status == 200)\n\t{\n\t\treturn \"\";\n\t}\n\telse\n\t{\n\t\treturn \"some error\";\n\t}\n};");

namespace
{
const juce::Identifier onResponse ("onResponse");

// What a script run on the message thread hands back to the job.
struct ScriptOutcome
{
    juce::Result result = juce::Result::ok();
    juce::var value;
    bool hasHandler = false;
};

// Values typed by the user go in after parsing, inside the texts they stand in: they can
// never change the object's shape.
juce::var expandValues (const juce::var& v, const BackgroundTask::WaitJob& job)
{
    if (v.isString())
        return job.expandValues (v.toString());

    if (auto* list = v.getArray())
    {
        juce::Array<juce::var> expanded;

        for (const auto& entry : *list)
            expanded.add (expandValues (entry, job));

        return expanded;
    }

    if (auto* o = v.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();

        for (const auto& p : o->getProperties())
            copy->setProperty (p.name, expandValues (p.value, job));

        return juce::var (copy);
    }

    return v;
}

// Each header line is expanded on its own; a value that brings a line break would add
// headers of its own.
juce::Result readHeaders (const juce::String& text, const BackgroundTask::WaitJob& job, juce::String& headers)
{
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.trim().isEmpty())
            continue;

        const auto expanded = job.expandValues (line);

        if (expanded.containsAnyOf ("\r\n"))
            return juce::Result::fail ("The header " + line.upToFirstOccurrenceOf (":", false, false).trim() + " holds a line break");

        lines.add (expanded);
    }

    headers = lines.joinIntoString ("\r\n");
    return juce::Result::ok();
}

juce::Result parseJson (const juce::String& text, const juce::String& what, juce::var& result)
{
    juce::String error;

    if (parseCheckedJson (text, result, error) != JsonFailure::none)
        return juce::Result::fail ("Can't parse " + what + " as JSON: " + error);

    return juce::Result::ok();
}

// Read in blocks, so that a stop ends the wait for the next one and a reply past the limit
// ends the read.
juce::Result readReply (juce::InputStream& stream, BackgroundTask::WaitJob& job, juce::String& reply)
{
    constexpr int blockSize = 65536;
    juce::MemoryOutputStream bytes;
    juce::HeapBlock<char> block (blockSize);

    while (! stream.isExhausted())
    {
        const auto n = stream.read (block.get(), blockSize);

        if (job.shouldStop())
            return juce::Result::fail (BackgroundTask::cancelMessage);

        if (n <= 0)
            break;

        if (bytes.getDataSize() + (size_t) n > HttpRequest::maxReplyBytes)
            return juce::Result::fail ("The reply is larger than " + juce::String ((juce::int64) HttpRequest::maxReplyBytes) + " bytes");

        bytes.write (block.get(), (size_t) n);
    }

    if (job.shouldStop())
        return juce::Result::fail (BackgroundTask::cancelMessage);

    reply = bytes.toString();
    return juce::Result::ok();
}
} // namespace

HttpRequest::HttpRequest (Dialog& dialog, int width, const juce::var& description) : BackgroundTask (dialog, width, description)
{
    if (job != nullptr)
        job->task = performTaskStatic;

    if (auto* o = description.getDynamicObject())
    {
        if (o->getProperty (D::Code).toString().isEmpty())
            o->setProperty (D::Code, defaultCode);

        if (o->getProperty (D::Parameters).toString().isEmpty())
            o->setProperty (D::Parameters, "{}");
    }
}

juce::Result HttpRequest::performTaskStatic (WaitJob& job)
{
    auto* s = job.state;

    if (s == nullptr)
        return juce::Result::fail ("No connection");

    const juce::WeakReference<State> weakState (s);
    const auto code = job.parameters.getProperty (D::Code, {}).toString();
    auto defined = std::make_shared<ScriptOutcome>();

    const bool ran = job.callOnMessageThread ([weakState, code, defined] {
        if (auto* st = weakState.get())
        {
            auto& engine = st->getScriptEngine();

            // A handler left by another element must not judge this reply.
            engine.registerNativeObject (onResponse, nullptr);
            defined->result = st->runScript (code);
            defined->hasHandler = engine.getRootObjectProperties()[onResponse].getDynamicObject() != nullptr;
        }
    });

    if (! ran)
        return juce::Result::fail (cancelMessage);

    if (defined->result.failed())
        return defined->result;

    if (! defined->hasHandler)
        return juce::Result::fail ("no `onResponse()` function found");

    const auto source = job.readText (D::Source);
    juce::URL url (juce::URL::isProbablyAWebsiteURL (source) ? source : juce::String());

    juce::var parameters;

    if (auto r = parseJson (job.parameters.getProperty (D::Parameters, {}).toString(), "the parameters", parameters); r.failed())
        return r;

    parameters = expandValues (parameters, job);

    juce::StringArray names;

    if (auto* o = parameters.getDynamicObject())
    {
        for (const auto& p : o->getProperties())
        {
            url = url.withParameter (p.name.toString(), p.value.toString());
            names.add (p.name.toString());
        }
    }

    // Parameter values may be secrets: the log names them only.
    s->logMessage (Network, "Parameters: " + (names.isEmpty() ? juce::String ("none") : names.joinIntoString (", ")));

    const bool usePost = (bool) job.parameters.getProperty (D::UsePost, false);
    juce::String headers;

    if (auto r = readHeaders (job.parameters.getProperty (D::ExtraHeaders, {}).toString(), job, headers); r.failed())
        return r;

    s->logMessage (Network, "Calling " + url.toString (false));

    const auto start = juce::Time::getMillisecondCounter();
    juce::WebInputStream stream (url, usePost);
    stream.withExtraHeaders (headers).withConnectionTimeout (connectionTimeoutMs);
    const CancelStreamOnStop canceller (stream);

    const bool connected = ! job.shouldStop() && url.toString (false).isNotEmpty() && stream.connect (nullptr);

    if (job.shouldStop())
        return juce::Result::fail (cancelMessage);

    // A refused connection may still count as connected, without any status.
    const auto status = connected ? stream.getStatusCode() : 0;

    if (status <= 0)
        return juce::Result::fail ("No connection");

    juce::String reply;

    if (auto r = readReply (stream, job, reply); r.failed())
        return r;

    s->logMessage (Network, "HTTP Return code " + juce::String (status) + ": " + juce::String (reply.length()) + "bytes ("
                                + juce::String ((int) (juce::Time::getMillisecondCounter() - start)) + "ms)");

    juce::var value (reply);

    if ((bool) job.parameters.getProperty (D::ParseJSON, false))
        if (auto r = parseJson (reply, "the reply", value); r.failed())
            return r;

    auto judged = std::make_shared<ScriptOutcome>();

    const bool answered = job.callOnMessageThread ([weakState, status, value, judged] {
        if (auto* st = weakState.get())
        {
            const juce::var args[] = { status, value };
            judged->value = st->callScriptFunction (onResponse, juce::var::NativeFunctionArgs ({}, args, 2), &judged->result);
        }
    });

    if (! answered)
        return juce::Result::fail (cancelMessage);

    if (judged->result.failed())
        return judged->result;

    if (const auto error = judged->value.isString() ? judged->value.toString() : juce::String(); error.isNotEmpty())
        return juce::Result::fail (error);

    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
