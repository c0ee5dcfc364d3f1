#pragma once

#include "ui/dialogs/core/Action.h"

namespace norvo::multipage::factory
{
/** Runs "Code" in the state's script engine when triggered: script text, the text asset it
    names ("${id}"), or a bound function ("{BIND::name}") called with the element's id and the
    values. It is never switched off by its id's value. */
class JavascriptFunction : public ImmediateAction
{
public:
    JavascriptFunction (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "function() {...}"; }
    bool skipIfStateIsFalse() const override { return false; }
    juce::Result onAction() override;

    static const juce::String defaultCode;
};
} // namespace norvo::multipage::factory
