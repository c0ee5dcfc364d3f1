/*
 * Fills the row in postInit from the stored array and writes the whole array back on each click.
 * Tags are matched and saved by their text, so two items with the same text are switched on
 * together when the page opens.
 */
#include "ui/dialogs/elements/TagList.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

#include <unordered_set>

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

TagList::TagList (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    simple_css::setBaseStyle (*this, "display:flex;width:100%;height:auto;flex-wrap:wrap;");
    simple_css::writeClassSelectors (*this, { ".tag-list" }, true);
}

TagList::~TagList()
{
    for (int i = tagButtons.size(); --i >= 0;)
        tagButtons.remove (i);
}

juce::Array<std::pair<juce::Identifier, juce::var>> TagList::getDefaultPropertyValues() const
{
    return { { D::Text, "### funkyNode" } };
}

void TagList::postInit()
{
    if (! initAndStay())
        return;

    // A second postInit starts from an empty row; otherwise each tag would appear twice.
    for (int i = tagButtons.size(); --i >= 0;)
        tagButtons.remove (i);

    // Looked up by text: a search through the stored array for every tag grows with both.
    std::unordered_set<std::string> chosen;
    const auto selection = getValueFromStateObject();

    if (const auto* list = selection.getArray())
        for (const auto& v : *list)
            chosen.insert (v.toString().toStdString());

    for (const auto& tag : getItemsAsStringArray (*this))
    {
        auto* b = tagButtons.add (new juce::TextButton (tag));
        b->setClickingTogglesState (true);
        // Set without a notification, so showing the stored choice does not count as a click.
        b->setToggleState (chosen.count (tag.toStdString()) > 0, juce::dontSendNotification);
        simple_css::writeClassSelectors (*b, { ".tag-button" }, true);
        b->addListener (this);
        addFlexItem (*b);
    }

    resized();
}

void TagList::buttonClicked (juce::Button*)
{
    juce::Array<juce::var> chosen;

    // The array is rebuilt from the buttons: clicking C, then A, stores [A, C]. A stored tag
    // without a button drops out at the first click.
    for (auto* b : tagButtons)
        if (b->getToggleState())
            chosen.add (b->getButtonText());

    // The write's log line may take this list away.
    if (writeState (chosen))
        callOnValueChange ("click");
}
} // namespace norvo::multipage::factory
