/*
 * Keeps a component's style type among its properties and has the nearest cache owner, found up
 * the parent chain, drop the component's sheets.
 */
#include "ui/toolkit/widgets/CustomType.h"

namespace norvo::simple_css
{
namespace
{
const juce::Identifier customTypeId ("custom-type");
}

StyleCacheOwner* StyleCacheOwner::find (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* owner = dynamic_cast<StyleCacheOwner*> (c))
            return owner;

    return nullptr;
}

void setCustomType (juce::Component& c, const juce::String& selectorText)
{
    c.getProperties().set (customTypeId, selectorText);

    // Comes after the property is set, so a look-up from here on reads the new type.
    if (auto* owner = StyleCacheOwner::find (&c))
        owner->clearCachedSheets (&c);
}

juce::String getCustomType (const juce::Component& c)
{
    return c.getProperties()[customTypeId].toString();
}
} // namespace norvo::simple_css
