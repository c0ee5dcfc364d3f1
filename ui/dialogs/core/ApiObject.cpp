#include "ui/dialogs/core/ApiObject.h"

namespace norvo::multipage
{
namespace
{
// The pages are collected first: what f does may delete pages of the same walk.
juce::Array<juce::Component::SafePointer<Dialog::PageBase>> findPages (Dialog& dialog, const juce::var& infoObject, const juce::Identifier& id)
{
    juce::Array<juce::Component::SafePointer<Dialog::PageBase>> found;
    auto* wanted = infoObject.getDynamicObject();

    callRecursive (&dialog, [&] (Dialog::PageBase* p) {
        if ((wanted != nullptr && p->infoObject.getDynamicObject() == wanted) || (id.isValid() && p->id == id))
            found.add (p);

        return false;
    });

    return found;
}

void callForPages (Dialog& dialog, const juce::var& infoObject, const juce::Identifier& id, const ApiObject::PageFunction& f)
{
    for (auto& p : findPages (dialog, infoObject, id))
        if (auto* page = p.getComponent())
            f (*page);
}
} // namespace

ApiObject::ApiObject (State& s) : state (&s) {}

ApiObject::~ApiObject() = default;

void ApiObject::setMethodWithHelp (const juce::Identifier& name, juce::var::NativeFunction f, const juce::String& help)
{
    setMethod (name, std::move (f));
    helpTexts[name.toString()] = help;
}

juce::String ApiObject::getHelp (const juce::Identifier& name) const
{
    const auto it = helpTexts.find (name.toString());
    return it != helpTexts.end() ? it->second : juce::String();
}

void ApiObject::expectArguments (const juce::var::NativeFunctionArgs& args, int expected, const juce::String& errorText)
{
    if (args.numArguments == expected)
        return;

    throw errorText.isNotEmpty() ? errorText : "Argument amount mismatch: Expected " + juce::String (expected);
}

void ApiObject::updateWithLambda (const juce::var& infoObject, const juce::Identifier& id, PageFunction f) const
{
    auto* s = state.get();

    if (s == nullptr)
        return;

    for (const auto& d : s->getDialogs())
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (auto* dialog = dynamic_cast<Dialog*> (d.getComponent()))
                callForPages (*dialog, infoObject, id, f);

            continue;
        }

        juce::MessageManager::callAsync ([d, infoObject, id, f, weakState = state] {
            auto* dialog = dynamic_cast<Dialog*> (d.getComponent());

            if (dialog == nullptr)
                return;

            // Nobody waits for this call any more: its error can only be logged.
            try
            {
                callForPages (*dialog, infoObject, id, f);
            }
            catch (const juce::String& error)
            {
                if (auto* st = weakState.get())
                    st->logMessage (ProgressMessage, "ERROR: " + error);
            }
        });
    }
}

void ApiObject::callForEachInfoObject (const std::function<bool (const juce::var&)>& f) const
{
    auto* s = state.get();

    if (s == nullptr)
        return;

    const auto dialogs = s->getDialogs();

    if (auto* dialog = dialogs.isEmpty() ? nullptr : dynamic_cast<Dialog*> (dialogs.getFirst().getComponent()))
        callRecursive (dialog, [&f] (Dialog::PageBase* p) { return f (p->infoObject); });
}

//==============================================================================
LogFunction::LogFunction (State& s) : ApiObject (s)
{
    setMethodWithHelp (
        "print",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 1);

            if (auto* st = getState())
                st->logMessage (ScriptConsole, args.arguments[0].toString());

            return juce::var::undefined();
        },
        "Prints a value to the console.");

    setMethodWithHelp (
        "setError",
        [this] (const juce::var::NativeFunctionArgs& args) {
            expectArguments (args, 2);
            const auto pageId = args.arguments[0].toString();
            const auto message = args.arguments[1].toString();

            if (auto* st = getState())
            {
                for (const auto& d : st->getDialogs())
                {
                    if (auto* dialog = dynamic_cast<Dialog*> (d.getComponent()))
                    {
                        if (auto* page = dialog->findPageBaseForID (pageId))
                        {
                            page->setModalHelp (message);
                            dialog->setCurrentErrorPage (page);
                        }
                    }
                }
            }

            return juce::var::undefined();
        },
        "Throws an error and displays a popup with the message");
}
} // namespace norvo::multipage
