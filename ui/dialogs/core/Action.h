#pragma once

#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** The base of the elements that do something instead of showing a value. It decides when the
    work runs ("EventTrigger"), whether it runs (the value under its "ID" against "SkipIfTrue"),
    logs it and keeps the result, which the page's check reports when the user leaves the page.
    Message thread. */
class Action : public Dialog::PageBase
{
public:
    enum Trigger
    {
        OnPageLoad = 0,
        OnPageLoadAsync,
        OnSubmit,
        OnCall
    };

    using ActionCallback = std::function<juce::Result (Dialog::PageBase*, const juce::var& stateValues)>;

    /** Writes "EventTrigger" = "OnPageLoad" into an object description that has none. */
    Action (Dialog& dialog, int width, const juce::var& infoObject);
    ~Action() override;

    /** The trigger texts, by index. */
    static const juce::StringArray& getTriggerNames();

    /** A short text for logs and the placeholder. */
    virtual juce::String getDescription() const = 0;

    /** Told whether the switch value lets the action run. */
    virtual void setActive (bool) {}

    /** Whether the value under the ID switches the action on and off; types that use the ID
        for something else answer false. */
    virtual bool skipIfStateIsFalse() const { return true; }

    /** Runs the action now, unless its switch turns it off (an OnCall action never is); the
        result of this run, or the last one's when it did not run. The work may delete the
        action: its caller holds it only through a safe pointer. */
    juce::Result perform();

    /** Whether the switch lets the action run: the value under the ID (missing reads as true)
        differs from "SkipIfTrue". */
    bool isSwitchedOn() const;

    void postInit() override;
    juce::Result checkGlobalState (juce::var globalState) override;
    void paint (juce::Graphics& g) override;

    juce::Result lastResult = juce::Result::ok();
    ActionCallback actionCallback;
    int eventTrigger = OnPageLoad;

protected:
    void log (const juce::String& text) const;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Action)
};

/** An action that does its work at once on the message thread; it takes no room. */
class ImmediateAction : public Action
{
public:
    ImmediateAction (Dialog& dialog, int width, const juce::var& infoObject);

    virtual juce::Result onAction() = 0;
};

/** The rounded box and centred text an invisible element shows when a style gives it room. */
void drawPlaceholder (juce::Component& c, juce::Graphics& g, const juce::String& text);

/** Whether the value under the key, read as bool, is true; missing (or no object) gives
    valueIfMissing. */
bool readSwitchValue (const juce::var& values, const juce::Identifier& key, bool valueIfMissing);
} // namespace norvo::multipage::factory
