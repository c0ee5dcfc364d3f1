#pragma once

#include "ui/dialogs/core/Action.h"

namespace norvo::multipage::factory
{
/** How much the values inserted into one text may add to it, and how many names one text may
    look up, all levels together. */
constexpr int maxExpandedBytes = 1 << 24;
constexpr int maxExpandedNames = 1 << 16;

/** The text with every "$name" replaced by the state value of that name (missing or empty ones
    vanish, "$" included); inserted values are expanded again, at most eight levels deep. A "$"
    that ends the text stays. An expansion that would pass a bound ends there, with an error in
    the state's log. One pass over the text and what is inserted. Message thread: the state's
    values are written there. */
juce::String expandStateVariables (const juce::String& text, State& state);

/** As above with the values given, on the thread that owns them (a job's copy of the state's, on
    the job's thread); the state takes the error. */
juce::String expandStateVariables (const juce::String& text, const juce::var& values, State& state);

/** The base of the invisible elements that put values into the state when their page is
    built. They take no height and never stop the dialog. Message thread. */
class Constants : public Dialog::PageBase
{
public:
    Constants (Dialog& dialog, int width, const juce::var& infoObject);

    virtual juce::String getDescription() const = 0;
    virtual void loadConstants() = 0;

    void postInit() override { loadConstants(); }
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }
    void paint (juce::Graphics& g) override;

    /** Logs "Load constant name = value" and sets the value in the global state, replacing
        what was there. */
    void setConstant (const juce::Identifier& name, const juce::var& value);
};

/** Stores the files (or folders) of an absolute directory under its ID, sorted by their paths
    without regard to case, hidden ones left out. */
class DirectoryScanner : public Constants
{
public:
    using Constants::Constants;

    juce::String getDescription() const override { return "Directory Scanner"; }
    void loadConstants() override;
};

/** Copies the clipboard's text into the state value that "Target" names and refreshes the
    element of that ID. */
class ClipboardLoader : public ImmediateAction
{
public:
    using ImmediateAction::ImmediateAction;

    juce::String getDescription() const override;
    bool skipIfStateIsFalse() const override { return false; }
    juce::Result onAction() override;
};
} // namespace norvo::multipage::factory
