#pragma once

#include "ui/dialogs/core/Dialog.h"

namespace norvo::multipage
{
/** The registry of page types by name ("Type" in a description, matched exactly), in their
    fixed order, with their category and whether they hold child pages. A type whose class is
    not built has no creator: its descriptions give infos that make no page. Message thread. */
class Factory : public PathFactory
{
public:
    struct Item
    {
        bool isContainer = false;
        juce::Identifier id;
        juce::Identifier category;
        Dialog::CreatorFunction creator;
    };

    Factory();

    /** An icon-less path for every name. */
    juce::Path createPath (const juce::String&) override;

    /** The info for a description with a "Type"; none without one. An unknown type gives an
        info without creator. */
    Dialog::PageInfo::Ptr create (const juce::var& description) const;

    const std::vector<Item>& getItems() const noexcept { return items; }

    /** The category of a registered type, empty for an unknown one. */
    juce::String getCategory (const juce::String& typeName) const;

    /** The registered names, in order. */
    juce::StringArray getIdList() const;

private:
    std::vector<Item> items;
};
} // namespace norvo::multipage
