#include "scripting/content/ScriptWebView.h"
#include "scripting/api/WholeWalk.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/util/CheckedClone.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/content/ComponentMethods.h"
#include "scripting/content/ScriptFloatingTile.h"

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
using namespace ComponentMethods;

// A bound script function as the page calls it: a scripting task under the script lock, whose
// return value settles the page's promise. A call whose module or function is gone rejects.
struct NorvoScriptCallback
{
    void operator() (const juce::var& arguments, WebViewData::Answer answer) const
    {
        // The page calls on the message thread while a builder may delete the module on its own:
        // the module is looked at inside the job gate only, and looked up again when the task runs.
        if (mc == nullptr || ModuleJobGate::peek (module) == nullptr || holder->isEmpty())
        {
            answer (std::nullopt);
            return;
        }

        JavascriptThreadPool::getOrCreate (*mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, module,
                                                         [h = holder, arguments, answer] (JavascriptProcessor*) {
                                                             juce::var result;
                                                             const auto r = h->callSync (&arguments, 1, &result);
                                                             answer (r.wasOk() ? std::optional<juce::var> (result) : std::nullopt);
                                                             return r;
                                                         });
    }

    MainController* mc = nullptr;
    juce::WeakReference<Processor> module;
    std::shared_ptr<WeakCallbackHolder> holder;
};

// A JSON string literal between the quotes: nothing in it ends the string early or is read
// as a line break.
bool isCompleteStringLiteral (const juce::String& text)
{
    const auto length = text.length();

    if (length < 2 || ! text.startsWithChar ('"') || ! text.endsWithChar ('"'))
        return false;

    for (int i = 1; i < length - 1; ++i)
    {
        const auto c = text[i];

        if (c == '"' || c < 0x20 || c == 0x2028 || c == 0x2029)
            return false;

        if (c != '\\')
            continue;

        const auto next = i + 1 < length - 1 ? text[i + 1] : 0;

        if (next == 'u')
        {
            for (int h = i + 2; h < i + 6; ++h)
                if (h >= length - 1 || juce::CharacterFunctions::getHexDigitValue (text[h]) < 0)
                    return false;

            i += 5;
        }
        else if (juce::String ("\"\\/bfnrt").containsChar (next))
        {
            ++i;
        }
        else
        {
            return false;
        }
    }

    return true;
}

juce::String toStringLiteral (const juce::String& text)
{
    juce::String literal ("\"");
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        switch (c)
        {
            case '"': literal << "\\\""; break;
            case '\\': literal << "\\\\"; break;
            case '\n': literal << "\\n"; break;
            case '\r': literal << "\\r"; break;
            case '\t': literal << "\\t"; break;
            // "</" would end a script element the text is placed in.
            case '/': literal << (previous == '<' ? "\\/" : "/"); break;
            default:
                if (c < 0x20 || c == 0x2028 || c == 0x2029)
                    literal << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    literal += c;
        }

        previous = c;
    }

    return literal + "\"";
}

juce::String toNumberText (double d)
{
    if (std::isnan (d))
        return "NaN";

    if (std::isinf (d))
        return d > 0 ? "Infinity" : "-Infinity";

    return juce::var (d).toString();
}
} // namespace

Content::ScriptWebView::ScriptWebView (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    namespace K = ContentKeys;
    auto* mc = owner.getMainController();

    if (mc != nullptr)
        data = WebViewData::getOrCreate (*mc, componentName);

    // Another layer's plain record of the name: this page stands alone.
    if (data == nullptr)
        data = new WebViewData();

    if (mc != nullptr)
        data->setErrorLogger ([mc] (const juce::String& message) { mc->postConsoleMessage (message, ProcessorModelHost::ConsoleLevel::Error, mc->getMainSynthChain()); });

    setDefaultProperty (K::enableCache, false);
    setDefaultProperty (K::enablePersistence, true);
    setDefaultProperty (K::scaleFactorToZoom, true);
    setDefaultProperty (K::enableDebugMode, false);
    setDefaultProperty (K::width, 200);
    setDefaultProperty (K::height, 100);
    setDefaultProperty (K::saveInPreset, false);

    deactivateDefaultProperties();

    addMethod (*this, "setIndexFile", [] (ScriptWebView& w, const Args& a) { w.setIndexFile (arg (a, 0)); return juce::var(); });
    addMethod (*this, "bindCallback", [] (ScriptWebView& w, const Args& a) { w.bindCallback (arg (a, 0).toString(), arg (a, 1)); return juce::var(); });
    addMethod (*this, "callFunction", [] (ScriptWebView& w, const Args& a) { w.callFunction (arg (a, 0).toString(), arg (a, 1)); return juce::var(); });
    addMethod (*this, "evaluate", [] (ScriptWebView& w, const Args& a) { w.evaluate (arg (a, 0).toString(), arg (a, 1).toString()); return juce::var(); });
    addMethod (*this, "reset", [] (ScriptWebView& w, const Args&) { w.reset(); return juce::var(); });

    initConnectionsFromTree();
}

Content::ScriptWebView::~ScriptWebView() = default;

void Content::ScriptWebView::deactivateDefaultProperties()
{
    for (const auto& id : ScriptFloatingTile::getDeactivatedPropertyIds())
        deactivatedProperties.addIfNotAlreadyThere (id);
}

void Content::ScriptWebView::post (std::function<void (WebViewData&)> job) const
{
    juce::MessageManager::callAsync ([d = data, j = std::move (job)] { j (*d); });
}

void Content::ScriptWebView::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    namespace K = ContentKeys;
    const auto on = (bool) newValue;

    if (id == K::enableCache)
    {
        post ([on] (WebViewData& d) {
            d.enableCache = on;

            if (! on)
                d.clearCache();
        });
    }
    else if (id == K::enablePersistence)
    {
        post ([on] (WebViewData& d) { d.enablePersistence = on; });
    }
    else if (id == K::scaleFactorToZoom)
    {
        post ([on] (WebViewData& d) { d.scaleFactorToZoom = on; });
    }
    else if (id == K::enableDebugMode)
    {
        post ([on] (WebViewData& d) { d.enableDebugMode = on; });
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

void Content::ScriptWebView::setIndexFile (const juce::var& file)
{
    auto* f = ScriptingObjects::ScriptFile::fromVar (file);

    if (f == nullptr)
    {
        if (auto* c = getContent())
            c->reportScriptError ("setIndexFile must be called with a file object");

        return;
    }

    post ([file = f->getFile()] (WebViewData& d) {
        if (d.serverMode != WebViewData::serveResourcesOnly)
        {
            d.rootDirectory = file.getParentDirectory();
            d.serverMode = WebViewData::serveResourcesAndFiles;
        }

        d.indexFile = "/" + file.getFileName();
    });
}

void Content::ScriptWebView::bindCallback (const juce::String& functionName, const juce::var& function)
{
    NorvoScriptCallback callback;
    auto* c = getContent();
    auto* jp = c != nullptr && c->getOwner() != nullptr ? c->getOwner()->getJavascriptProcessor() : nullptr;

    callback.mc = c != nullptr ? c->getMainController() : nullptr;
    callback.module = jp != nullptr ? c->getProcessor() : nullptr;
    callback.holder = std::make_shared<WeakCallbackHolder> (c != nullptr ? c->getProcessor() : nullptr, jp != nullptr ? jp->getScriptEngine() : nullptr, function, 1);
    callback.holder->keepCountedReference();
    callback.holder->setThisLookup (lookUpThisOfCalls());

    post ([functionName, callback] (WebViewData& d) { d.addCallback (functionName, callback); });
}

juce::String Content::ScriptWebView::toPageArgument (const juce::var& argument)
{
    if (argument.isString())
    {
        const auto text = argument.toString();
        return isCompleteStringLiteral (text) ? text : toStringLiteral (text);
    }

    if (argument.isArray() || argument.getDynamicObject() != nullptr)
        return juce::JSON::toString (argument, false, 15);

    if (argument.isBool())
        return (bool) argument ? "true" : "false";

    if (argument.isDouble())
        return toNumberText ((double) argument);

    if (argument.isObject())
        return "null";

    return argument.toString();
}

void Content::ScriptWebView::callFunction (const juce::String& functionName, const juce::var& argument)
{
    // A copy: the script may change its object before the text is made.
    juce::var copy;

    if (const auto r = cloneChecked (forWholeWalk (argument), copy, "the argument of " + functionName); r.failed())
    {
        if (auto* c = getContent())
            c->reportScriptError (getName().toString() + ": " + r.getErrorMessage());

        return;
    }

    post ([functionName, copy] (WebViewData& d) { d.evaluate (functionName, functionName + "(" + toPageArgument (copy) + ");"); });
}

void Content::ScriptWebView::evaluate (const juce::String& identifier, const juce::String& code)
{
    post ([identifier, code] (WebViewData& d) { d.evaluate (identifier, code); });
}

void Content::ScriptWebView::reset()
{
    post ([] (WebViewData& d) {
        if (! d.enableCache)
            d.clearPageState();
    });
}

//==============================================================================
void Content::registerWebViewAndFloatingTileTypes()
{
    setComponentCreator (ComponentTypeIds::ScriptWebView, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptWebView (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptFloatingTile, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptFloatingTile (c, n, x, y); });
}
} // namespace norvo::ScriptingApi
