/*
 * Measures and places child components stacked in one direction. A container works out the size it
 * wants from its visible children, and later layoutChildren shares out the size it really got
 * among the same children, in list order. Children join through addChildWithPreferredSize, which
 * keeps plain pointers, so a child must leave the list before it is deleted.
 */
#include "ui/toolkit/views/ComponentWithPreferredSize.h"

namespace norvo
{
namespace
{
// Looks at the component's own visible flag, not its parents', so a container can be measured
// before it is on screen.
bool isShown (ComponentWithPreferredSize* c)
{
    auto* comp = dynamic_cast<juce::Component*> (c);
    return comp != nullptr && comp->isVisible();
}

// Along the layout: the sizes and the spacing between them (0 when they add up to nothing);
// across it: the largest size.
int sizeOf (const juce::Array<ComponentWithPreferredSize*>& children, bool along, int spacing, bool widths)
{
    int total = 0, numShown = 0;

    for (auto* c : children)
    {
        if (! isShown (c))
            continue;

        const auto size = widths ? c->getPreferredWidth() : c->getPreferredHeight();

        if (along)
        {
            // Sizes 20 and 30 with a spacing of 5 give 55 along the layout; across it they give
            // 30.
            total += size;
            ++numShown;
        }
        else
            total = juce::jmax (total, size);
    }

    // Returned without the spacing, so that the callers can tell an empty stack and leave out
    // their margins too.
    if (along && total == 0)
        return 0;

    return along ? total + spacing * juce::jmax (0, numShown - 1) : total;
}
} // namespace

void ComponentWithPreferredSize::BodyFactory::registerFunction (Creator creator)
{
    creators.push_back (std::move (creator));
}

std::unique_ptr<ComponentWithPreferredSize> ComponentWithPreferredSize::BodyFactory::create (juce::Component* parent, const juce::var& value) const
{
    for (const auto& c : creators)
        if (auto body = c (parent, value))
            return body;

    return nullptr;
}

int ComponentWithPreferredSize::getPreferredWidthOfChildren() const
{
    const auto w = sizeOf (children, direction == horizontal, spacing, true);
    // A row without any width asks for 0, not for its margins; in a column the margins are added
    // in any case.
    return w == 0 && direction == horizontal ? 0 : w + leftMargin + rightMargin;
}

int ComponentWithPreferredSize::getPreferredHeightOfChildren() const
{
    const auto h = sizeOf (children, direction == vertical, spacing, false);
    return h == 0 && direction == vertical ? 0 : h + topMargin + bottomMargin;
}

void ComponentWithPreferredSize::layoutChildren (juce::Component& container)
{
    const auto w = container.getWidth();
    const auto h = container.getHeight();
    // Margins are cut to the space there is: a width of 10 with margins 8 and 6 gives x0 = 8 and
    // an available width of 0, not -4.
    const auto x0 = juce::jmin (w, leftMargin);
    auto availableWidth = (w - x0) - juce::jmin (w - x0, rightMargin);
    const auto y0 = juce::jmin (h, topMargin);
    auto availableHeight = (h - y0) - juce::jmin (h - y0, bottomMargin);

    auto x = x0;
    auto y = y0;

    for (auto* c : children)
    {
        auto* comp = dynamic_cast<juce::Component*> (c);

        if (comp == nullptr || ! comp->isVisible())
            continue;

        if (direction == vertical)
        {
            const auto ch = juce::jmin (availableHeight, c->getPreferredHeight());
            const auto cw = stretch ? availableWidth : juce::jmin (availableWidth, c->getPreferredWidth());
            comp->setBounds (x0, y, cw, ch);
            y += ch;

            // A child without height adds no gap, so the next one takes its place.
            if (ch > 0)
            {
                // With 50 left, a child of 48 and a spacing of 5, the gap shrinks to 2 and later
                // children get a height of 0.
                const auto gap = juce::jmin (availableHeight - ch, spacing);
                y += gap;
                availableHeight -= ch + gap;
            }
        }
        else if (direction == horizontal)
        {
            const auto cw = juce::jmin (availableWidth, c->getPreferredWidth());
            const auto ch = stretch ? availableHeight : juce::jmin (availableHeight, c->getPreferredHeight());
            comp->setBounds (x, y0, cw, ch);
            x += cw;

            if (cw > 0)
            {
                const auto gap = juce::jmin (availableWidth - cw, spacing);
                x += gap;
                availableWidth -= cw + gap;
            }
        }
    }
}

void ComponentWithPreferredSize::addChildWithPreferredSize (juce::Component& container, ComponentWithPreferredSize* child)
{
    auto* comp = dynamic_cast<juce::Component*> (child);
    jassert (comp != nullptr);

    if (comp == nullptr)
        return;

    const auto w = child->getPreferredWidth();
    const auto h = child->getPreferredHeight();

    // setSize does nothing when the size is unchanged, so resized() is called directly to lay out
    // the child's content.
    if (comp->getWidth() == w && comp->getHeight() == h)
        comp->resized();
    else
        comp->setSize (w, h);

    children.add (child);
    container.addAndMakeVisible (comp);
}
} // namespace norvo
