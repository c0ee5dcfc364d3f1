#pragma once

#include "ui/dialogs/core/PageBase.h"

#include <map>

namespace norvo::multipage
{
/** The base of the objects a dialog's scripts reach ("Console", "document", elements and their
    styles): native methods with help texts, the argument check, and the two ways a script object
    reaches the pages on screen. Script methods report misuse by throwing a juce::String, which
    the engine turns into a failed run. */
class ApiObject : public juce::DynamicObject
{
public:
    using PageFunction = std::function<void (Dialog::PageBase&)>;

    explicit ApiObject (State& state);
    ~ApiObject() override;

    /** Registers the method and keeps its help text; a second registration replaces both. */
    void setMethodWithHelp (const juce::Identifier& name, juce::var::NativeFunction f, const juce::String& help);

    /** The help text of a method, empty for one without. */
    juce::String getHelp (const juce::Identifier& name) const;

    /** Throws the error text (or "Argument amount mismatch: Expected " + the number) unless the
        call brought exactly that many arguments. */
    static void expectArguments (const juce::var::NativeFunctionArgs& args, int expected, const juce::String& errorText = {});

    /** Calls f with every page, in every dialog of the state, whose description is the object
        or (with a valid id) whose id is the id. At once on the message thread, where what f
        throws reaches the caller; otherwise later on the message thread, where a thrown text
        is logged as an error. */
    void updateWithLambda (const juce::var& infoObject, const juce::Identifier& id, PageFunction f) const;

    /** Calls f with the description of every page on screen in the first dialog until it
        answers true. Message thread. */
    void callForEachInfoObject (const std::function<bool (const juce::var&)>& f) const;

    /** The state, or null once it is gone. */
    State* getState() const { return state.get(); }

protected:
    juce::WeakReference<State> state;

private:
    std::map<juce::String, juce::String> helpTexts;
};

/** "Console": prints to the state's log (type 64) and marks an element with an error. */
class LogFunction : public ApiObject
{
public:
    explicit LogFunction (State& state);
};
} // namespace norvo::multipage
