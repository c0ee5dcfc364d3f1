/*
 * Runs a dialog page's action at the moment its trigger names: when the page loads, just after, on
 * submit, or when called. postInit settles the trigger and starts the load variants,
 * checkGlobalState starts the submit one, and both go through perform, which tests the switch,
 * guards against endless nesting and calls actionCallback. ImmediateAction fills that callback
 * with a second switch test followed by onAction. The outcome stays in lastResult for later
 * checks. Since the work may delete the action, perform copies what it needs before calling out.
 */
#include "ui/dialogs/core/Action.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
const juce::Identifier callOnNext ("CallOnNext");
const juce::Identifier manualAction ("ManualAction");
} // namespace

// Falls back when values is no object, the key is invalid or the property is missing; a stored 0
// is a value and reads as false.
bool readSwitchValue (const juce::var& values, const juce::Identifier& key, bool valueIfMissing)
{
    if (auto* o = values.getDynamicObject(); o != nullptr && key.isValid() && o->hasProperty (key))
        return (bool) o->getProperty (key);

    return valueIfMissing;
}

void drawPlaceholder (juce::Component& c, juce::Graphics& g, const juce::String& text)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRoundedRectangle (c.getLocalBounds().reduced (3).toFloat(), 5.0f);
    g.setColour (Dialog::getDefaultFont (c).second.withAlpha ((juce::uint8) 0x80));
    g.setFont (ToolkitFonts::code (14.0f));
    g.drawText (text, c.getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
Action::Action (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    if (auto* o = description.getDynamicObject(); o != nullptr && ! o->hasProperty (D::EventTrigger))
        o->setProperty (D::EventTrigger, getTriggerNames()[OnPageLoad]);
}

Action::~Action() = default;

const juce::StringArray& Action::getTriggerNames()
{
    // The order has to match the trigger enum, which indexes this list and is read back from
    // indexOf.
    static const juce::StringArray names { "OnPageLoad", "OnPageLoadAsync", "OnSubmit", "OnCall" };
    return names;
}

void Action::log (const juce::String& text) const
{
    if (auto* s = rootDialog.getState())
        s->logMessage (ActionEvent, text);
}

bool Action::isSwitchedOn() const
{
    // With SkipIfTrue unset, true or a missing value means on; with it set, the same values mean
    // off.
    return readSwitchValue (stateObject, id, true) != (bool) infoObject.getProperty (D::SkipIfTrue, false);
}

void Action::postInit()
{
    if (auto* o = infoObject.getDynamicObject(); o != nullptr && o->hasProperty (callOnNext))
    {
        // ManualAction wins over CallOnNext and counts just when CallOnNext is present. Both are
        // replaced by a trigger name: CallOnNext true alone becomes "OnSubmit".
        if ((bool) o->getProperty (manualAction))
            eventTrigger = OnCall;
        else if ((bool) o->getProperty (callOnNext))
            eventTrigger = OnSubmit;
        else
            eventTrigger = OnPageLoad;

        o->removeProperty (callOnNext);
        o->removeProperty (manualAction);
        o->setProperty (D::EventTrigger, getTriggerNames()[eventTrigger]);
    }
    else
    {
        const auto text = infoObject.getProperty (D::EventTrigger, {}).toString();
        // An unknown name gives -1, which becomes 0, OnPageLoad.
        eventTrigger = juce::jmax (0, getTriggerNames().indexOf (text));
    }

    if (! initAndStay())
        return;

    if (eventTrigger == OnPageLoadAsync)
    {
        // Posted even on the message thread: the action runs after the page is built.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Action> (this)] {
            if (auto* a = weak.get())
                a->perform();
        });
    }
    else if (eventTrigger == OnPageLoad)
    {
        perform();
    }
}

juce::Result Action::perform()
{
    // A log line, or the work, may take this action away.
    const juce::Component::SafePointer<Action> self (this);

    if (eventTrigger == OnCall || ! skipIfStateIsFalse())
    {
        setActive (true);
    }
    else
    {
        const bool active = isSwitchedOn();
        setActive (active);

        if (! active)
        {
            const auto result = lastResult;
            log ("Skip deactivated action: " + getDescription());
            return result;
        }
    }

    juce::var stateValues;

    if (auto* d = findParentComponentOfClass<Dialog>(); d != nullptr && d->getState() != nullptr)
        stateValues = d->getState()->getGlobalState();

    log ("Perform " + getDescription());

    if (self == nullptr)
        return juce::Result::ok();

    if (! actionCallback)
        return lastResult;

    // A copy, so the function being run survives if its work deletes the action that holds it.
    const auto callback = actionCallback;
    auto result = juce::Result::ok();

    {
        const NestedRun run (infoObject);

        // A refused run does not reach the callback; the failure is logged and kept in lastResult.
        if (run.isRefused())
        {
            const auto error = "Stopped an action that starts itself again without end: " + getDescription();

            if (auto* s = rootDialog.getState())
                s->logMessage (ProgressMessage, "ERROR: " + error);

            lastResult = juce::Result::fail (error);
            return lastResult;
        }

        result = callback (this, stateValues);
    }

    if (self != nullptr)
        lastResult = result;

    return result;
}

juce::Result Action::checkGlobalState (juce::var)
{
    if (eventTrigger == OnSubmit)
        return perform();

    // Other triggers do no work on submit but report their last result, so a failure at page load
    // still counts.
    return lastResult;
}

void Action::paint (juce::Graphics& g)
{
    const auto what = id.isValid() ? "if (" + id.toString() + ") { " + getDescription() + "; }" : getDescription();
    drawPlaceholder (*this, g, "Action: " + what);
}

//==============================================================================
ImmediateAction::ImmediateAction (Dialog& dialog, int width, const juce::var& description) : Action (dialog, width, description)
{
    actionCallback = [this] (Dialog::PageBase*, const juce::var& stateValues) {
        // perform tested stateObject; this tests the global state passed in. A skip here returns
        // ok, which replaces lastResult, while a skip in perform keeps it.
        if (eventTrigger != OnCall && id.isValid() && skipIfStateIsFalse())
        {
            // A missing value reads as true, as the switch in perform reads it.
            if (readSwitchValue (stateValues, id, true) == (bool) infoObject.getProperty (D::SkipIfTrue, false))
            {
                log ("Skip because value is false");
                return juce::Result::ok();
            }
        }

        return onAction();
    };

    writeInlineStyle (this, "display:none;");
}
} // namespace norvo::multipage::factory
