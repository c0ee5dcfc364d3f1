#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/TestHttpServer.h"
#include "ui/dialogs/elements/HttpRequest.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

juce::String helpText (F::BackgroundTask& t)
{
    return t.getModalHelp() != nullptr ? t.getModalHelp()->display.text.getText() : juce::String();
}

bool settled (F::BackgroundTask& t, int timeoutMs = 10000)
{
    return runMessageLoopUntil ([&] { return t.finished || t.retryButton.isVisible(); }, timeoutMs);
}

// One page with the request element (and whatever comes before it), the values given.
juce::var requestDialog (const juce::String& elementsJson, const juce::var& values)
{
    auto d = juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [)" + elementsJson + "]}]}");
    d.getDynamicObject()->setProperty (D::GlobalState, values);
    return d;
}

juce::var valuesFor (const brindle::test::TestHttpServer& server)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("server", server.url ({}));
    o->setProperty ("amp", "y&c=3");
    o->setProperty ("broken", "1\r\nX-Injected: yes");
    return juce::var (o);
}
} // namespace

TEST (HttpRequestTest, TheReplyIsJudgedByTheScriptAndTheRequestCarriesItsParametersIntact)
{
    brindle::test::TestHttpServer server (false);

    struct Case
    {
        const char* element;
        const char* error; // empty: success; "*": any failure
        const char* target;
    };

    const Case cases[] = {
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json"})", "", "/json" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/missing"})", "some error", "/missing" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "Parameters": "{\"a\": 1, \"b\": \"x\"}"})", "", "/json?a=1&b=x" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "Parameters": "{\"b\": \"$amp\"}"})", "", "/json?b=y%26c%3D3" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/text", "ParseJSON": true})", "*", "/text" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "ParseJSON": true,
              "Code": "function onResponse(status, obj) { return obj.a == 1 ? '' : 'wrong'; }"})",
          "", "/json" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "Parameters": "{not json"})", "*", "" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "", "Parameters": "{}"})", "No connection", "" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "http://127.0.0.1:1/json"})", "No connection", "" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "Code": "var x = 1;"})", "no `onResponse()` function found", "" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "Code": "function onResponse(s, o) { return"})", "*", "" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "Code": "function onResponse(s, o) { return missing(); }"})", "*", "/json" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "ExtraHeaders": "X-Token: $broken"})", "The header X-Token holds a line break", "" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "ExtraHeaders": "X-Token: $amp\nX-Other: 2"})", "", "/json" },
    };

    for (const auto& c : cases)
    {
        const auto before = server.getRequests().size();
        ShownDialog d (requestDialog (c.element, valuesFor (server)));
        auto* task = d.find<F::HttpRequest> ("r");
        ASSERT_NE (task, nullptr);
        ASSERT_TRUE (settled (*task)) << c.element;

        const juce::String error (c.error);

        if (error.isEmpty())
        {
            EXPECT_TRUE (task->finished) << c.element << ": " << helpText (*task);
        }
        else if (error == "*")
        {
            EXPECT_TRUE (! task->finished && helpText (*task).isNotEmpty() && helpText (*task) != "some error") << c.element << ": " << helpText (*task);
        }
        else
        {
            EXPECT_EQ (helpText (*task), error) << c.element;
        }

        const auto requests = server.getRequests();

        if (juce::String (c.target).isEmpty())
        {
            EXPECT_EQ (requests.size(), before) << c.element;
        }
        else
        {
            ASSERT_EQ (requests.size(), before + 1) << c.element;
            EXPECT_EQ (requests.back().target, juce::String (c.target));
        }
    }
}

TEST (HttpRequestTest, ANewRequestWritesItsDefaultsLogsTheAddressWithoutValuesAndJudgesOnTheMessageThread)
{
    brindle::test::TestHttpServer server (false);

    const auto element = R"({"Type": "HttpRequest", "ID": "r", "EventTrigger": "OnCall", "Source": "$server/json", "Parameters": "{\"key\": \"secret\"}",
        "Code": "var where = document.bindCallback('where', function() { return false; });
                 function onResponse(status, obj) { return where() ? '' : 'judged off the message thread'; }"})";

    ShownDialog d (requestDialog (juce::String (element).replace ("\n", " "), valuesFor (server)));
    d.state->bindFunction ("where", [] (const juce::var::NativeFunctionArgs&) { return juce::var (juce::MessageManager::existsAndIsCurrentThread()); });
    LogRecorder log (*d.state);

    auto* task = d.find<F::HttpRequest> ("r");
    ASSERT_NE (task, nullptr);
    task->perform();
    ASSERT_TRUE (settled (*task));
    EXPECT_TRUE (task->finished) << helpText (*task);

    EXPECT_TRUE (log.contains (multipage::Network, "Calling " + server.url ("/json")));
    EXPECT_TRUE (log.contains (multipage::Network, "Parameters: key"));

    for (const auto& [type, text] : log.messages)
        EXPECT_FALSE (text.contains ("secret")) << text;

    // A bare element gets the default handler and parameters.
    auto bare = juce::JSON::parse (R"({"Type": "HttpRequest"})");
    multipage::Dialog dialog (requestDialog ({}, {}), *d.state);
    F::HttpRequest fresh (dialog, 300, bare);
    EXPECT_EQ (bare[D::Code].toString(), F::HttpRequest::defaultCode);
    EXPECT_EQ (bare[D::Parameters].toString(), "{}");
}

TEST (HttpRequestTest, AHandlerLeftByAnotherRequestNeverJudgesTheNextReply)
{
    brindle::test::TestHttpServer server (false);
    ShownDialog d (requestDialog (R"({"Type": "HttpRequest", "ID": "first", "Source": "$server/json"},
                                    {"Type": "HttpRequest", "ID": "second", "Source": "$server/json", "Code": "var x = 1;"})",
                                  valuesFor (server)));
    auto* first = d.find<F::HttpRequest> ("first");
    auto* second = d.find<F::HttpRequest> ("second");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    ASSERT_TRUE (settled (*second));
    EXPECT_TRUE (first->finished) << helpText (*first);
    EXPECT_EQ (helpText (*second), "no `onResponse()` function found");
    EXPECT_EQ (server.getRequests().size(), 1u);
}

TEST (HttpRequestTest, DeepJsonInTheParametersOrTheReplyAndAReplyPastTheLimitFailTheRequestWithTheReason)
{
    brindle::test::TestHttpServer server (false);
    const auto deep = juce::String::repeatedString ("[", 1 << 20);
    server.addFile ("/deeper", juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));
    juce::MemoryBlock big (F::HttpRequest::maxReplyBytes + 1);
    big.fillWith (' ');
    server.addFile ("/big", big);

    const std::pair<juce::String, juce::String> cases[] = {
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/json", "Parameters": ")" + deep + R"("})",
          "Can't parse the parameters as JSON: the text nests deeper than 512 levels" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/deeper", "ParseJSON": true})",
          "Can't parse the reply as JSON: the text nests deeper than 512 levels" },
        { R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/big"})", "The reply is larger than " + juce::String ((juce::int64) F::HttpRequest::maxReplyBytes) + " bytes" },
    };

    for (const auto& [element, error] : cases)
    {
        SCOPED_TRACE (error);
        ShownDialog d (requestDialog (element, valuesFor (server)));
        auto* task = d.find<F::HttpRequest> ("r");
        ASSERT_NE (task, nullptr);
        ASSERT_TRUE (settled (*task));
        EXPECT_FALSE (task->finished);
        EXPECT_EQ (helpText (*task), error);
    }
}

TEST (HttpRequestTest, AStopEndsARequestWhoseServerHoldsItsAnswer)
{
    brindle::test::TestHttpServer server (false);
    server.addFile ("/held", juce::MemoryBlock ("{}", 2), true);

    ShownDialog d (requestDialog (R"({"Type": "HttpRequest", "ID": "r", "Source": "$server/held"})", valuesFor (server)));
    auto* task = d.find<F::HttpRequest> ("r");
    ASSERT_NE (task, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.heldRequests.load() > 0; }, 5000));

    task->stop();
    ASSERT_TRUE (settled (*task, 3000));
    EXPECT_FALSE (task->finished);
    EXPECT_EQ (helpText (*task), F::BackgroundTask::cancelMessage);
    server.releaseHeld.signal();
}
} // namespace norvo::test
