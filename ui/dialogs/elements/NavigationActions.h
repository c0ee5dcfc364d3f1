#pragma once

#include "ui/dialogs/core/Action.h"

namespace norvo::multipage::factory
{
/** Opens a web address, reveals a folder, opens a file or starts a program with one argument,
    as the user: what the description names is what runs. */
class Launch : public ImmediateAction
{
public:
    Launch (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override;
    juce::Result onAction() override;

private:
    juce::String targetText, argumentText;
};

/** Passes its page in the direction of the last move, or, when called, shows a given page. */
class Skip : public ImmediateAction
{
public:
    using ImmediateAction::ImmediateAction;

    juce::String getDescription() const override { return "skipPage()"; }
    juce::Result onAction() override;
};

/** Stores a path below a system location under its ID unless a value is there already. */
class RelativeFileLoader : public ImmediateAction
{
public:
    using ImmediateAction::ImmediateAction;

    juce::String getDescription() const override { return "FileLoader"; }
    bool skipIfStateIsFalse() const override { return false; }
    juce::Result onAction() override;
};
} // namespace norvo::multipage::factory
