#pragma once

#include "tests/support/MessageLoop.h"
#include "ui/css/Parser.h"
#include "ui/dialogs/core/MultipageStyleSheets.h"
#include "ui/dialogs/core/PageBase.h"
#include "ui/dialogs/elements/Container.h"
#include "ui/docs/markdown/SimpleMarkdownDisplay.h"

#include <gtest/gtest.h>

namespace norvo::test
{
/** A dialog built from JSON text with a built-in style sheet (and extra CSS), shown in a window
    sized parent, its first page on screen. */
struct ShownDialog
{
    explicit ShownDialog (const char* json, const juce::String& extraCss = {}) : ShownDialog (juce::JSON::parse (json), extraCss) {}

    ShownDialog (const juce::var& description, const juce::String& extraCss = {}, const juce::String& sheet = "Dark",
                 const juce::File& rootDirectory = {})
        : state (new multipage::State())
    {
        state->setRootDirectory (rootDirectory);
        state->reset (description);
        dialog = std::make_unique<multipage::Dialog> (description, *state);
        root.setSize (dialog->getWidth() + 200, dialog->getHeight() + 200);
        root.addAndMakeVisible (*dialog);
        dialog->setTopLeftPosition (100, 100);

        // Without a built-in sheet's name the extra CSS is the whole sheet.
        const auto code = sheet.isEmpty() ? extraCss : multipage::StyleSheets::compose (multipage::StyleSheets::indexOf (sheet), extraCss);
        auto outcome = simple_css::Parser::parseToCollection (code);
        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        dialog->setStyleSheetCollection (outcome.collection);
        dialog->refreshCurrentPage();
        dialog->resized();
    }

    ~ShownDialog()
    {
        dialog.reset();
        state->reset ({});
    }

    /** The first element, depth first, with the id. */
    template <typename PageType = multipage::Dialog::PageBase>
    PageType* find (const juce::String& id) const
    {
        return dynamic_cast<PageType*> (dialog->findPageBaseForID (id));
    }

    /** Bounds of a component relative to the dialog. */
    juce::Rectangle<int> boundsOf (const juce::Component& c) const { return dialog->getLocalArea (c.getParentComponent(), c.getBounds()); }

    multipage::State::Ptr state;
    juce::Component root;
    std::unique_ptr<multipage::Dialog> dialog;
};

/** The text shown by the first plain or markdown text element inside the component, depth
    first. */
inline juce::String firstTextIn (juce::Component& c)
{
    if (auto* t = dynamic_cast<simple_css::FlexboxComponent::SimpleTextDisplay*> (&c))
        return t->text;

    if (auto* m = dynamic_cast<SimpleMarkdownDisplay*> (&c))
        return m->getRenderer().getText();

    for (auto* child : c.getChildren())
        if (auto text = firstTextIn (*child); text.isNotEmpty())
            return text;

    return {};
}
} // namespace norvo::test
