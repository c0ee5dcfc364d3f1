/*
 * Turns a reported pseudo state into animator items and pushes sheet values into widgets that
 * paint themselves. checkChanges finds the item holding the last state of a component and index,
 * styles a matching registration, and only on a change walks the sheet's properties through
 * checkProperty. That step takes its component and index from the animator's current fields, so
 * these are set before the walk and put back after it. Items also own the shadow caches that
 * getShadowRenderer hands out, so a component needs a checkChanges call before it has any.
 */
#include "ui/css/StateWatcher.h"

#include "ui/css/CSSRootComponent.h"
#include "ui/css/FlexboxComponent.h"

namespace norvo::simple_css
{
namespace
{
// A delay alone is enough: duration 0 with delay 0.2 is usable, while 0 and 0 starts no animation.
bool isUsable (const Transition& t)
{
    return t.active && (t.duration > 0.0 || t.delay > 0.0);
}

// The widget's present colour is the default, which after a first styling is the colour stored by
// the previous call. Of a gradient only the flat colour is used, as a widget's colour id holds no
// more.
juce::Colour readColour (const StyleSheet& sheet, const juce::Component& c, const char* property, int state, int colourId)
{
    return sheet.getColourOrGradient (c.getLocalBounds().toFloat(), { property, { state } }, c.findColour (colourId)).colour;
}

int getMHeight (const StyleSheet& sheet)
{
    return juce::jmax (1, FlexboxComponent::toLayoutSize (sheet.getIdealTextBounds ("M").getHeight()));
}

void styleTextEditor (const StyleSheet& sheet, CSSRootComponent* root, juce::TextEditor& editor, int state)
{
    editor.setColour (juce::CaretComponent::caretColourId,
                      readColour (sheet, editor, "caret-color", state, juce::CaretComponent::caretColourId));

    // The border is the distance from the editor's edges to what margin and padding leave: 2 px of
    // margin and 4 px of padding on each side make 6. The zero indents set below keep the editor
    // from adding its own on top.
    const auto bounds = editor.getLocalBounds().toFloat();
    const auto inner = sheet.getArea (sheet.getArea (bounds, { "margin", { state } }), { "padding", { state } });
    using F = FlexboxComponent;
    editor.setBorder ({ F::toLayoutSize (inner.getY() - bounds.getY()), F::toLayoutSize (inner.getX() - bounds.getX()),
                        F::toLayoutSize (bounds.getBottom() - inner.getBottom()),
                        F::toLayoutSize (bounds.getRight() - inner.getRight()) });

    const auto justification = juce::Justification (sheet.getJustification ({ state }, juce::Justification::left));

    if (justification != editor.getJustificationType())
    {
        editor.setJustification (justification);
        editor.repaint();
    }

    // The font is read without the given state, unlike the colours here.
    editor.applyFontToAllText (sheet.getFont ({}, bounds));
    editor.setIndents (0, 0);
    editor.setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId,
                      readColour (sheet, editor, "color", state, juce::TextEditor::textColourId));
    // setColour reaches only text inserted later, so the text already there is recoloured too.
    editor.applyColourToAllText (editor.findColour (juce::TextEditor::textColourId));

    if (root == nullptr)
        return;

    if (auto selection = root->css.getForSelector (&editor, { SelectorType::Class, "::selection" }))
    {
        editor.setColour (juce::TextEditor::highlightedTextColourId,
                          readColour (*selection, editor, "color", 0, juce::TextEditor::highlightedTextColourId));
        editor.setColour (juce::TextEditor::highlightColourId,
                          readColour (*selection, editor, "background", 0, juce::TextEditor::highlightColourId));
    }
}

void styleTableHeader (const StyleSheet& sheet, juce::TableHeaderComponent& header)
{
    auto* table = header.findParentComponentOfClass<juce::TableListBox>();

    if (table == nullptr)
        return;

    // The header gets no lower than one line of its font: 10 px from the sheet and an M of 17 px
    // give 17.
    const auto itemHeight = sheet.getFlexItem (&header, header.getLocalBounds().toFloat()).height;
    table->setHeaderHeight (juce::jmax (FlexboxComponent::toLayoutSize (itemHeight), getMHeight (sheet)));
}

void styleListBox (const StyleSheet& sheet, CSSRootComponent* root, juce::ListBox& list)
{
    list.setRowHeight (getMHeight (sheet));

    if (root == nullptr)
        return;

    if (auto scrollbar = root->css.getForSelector (&list, Selector (ElementType::Scrollbar)))
    {
        auto& viewport = *list.getViewport();
        const auto current = (float) viewport.getScrollBarThickness();
        viewport.setScrollBarThickness (FlexboxComponent::toLayoutSize (
            scrollbar->getPixelValue (list.getLocalBounds().toFloat(), { "width" }, current)));
    }
}
} // namespace

void StateWatcher::checkChanges (juce::Component* c, int subItemIndex, StyleSheet::Ptr sheet, int state)
{
    Item* item = nullptr;

    for (auto* i : items)
        if (i->component.get() == c && i->subItemIndex == subItemIndex)
            item = i;

    bool changed = false;
    int oldState = state;

    if (item == nullptr)
    {
        pruneDeletedComponents();
        item = items.add (new Item());
        item->component = c;
        item->subItemIndex = subItemIndex;
        item->state = state;
    }
    else if (item->state != state)
    {
        oldState = item->state;
        item->state = state;
        changed = true;
    }

    // The state is already stored at this point, so a sheet arriving later does not animate from
    // an outdated one.
    if (sheet == nullptr)
        return;

    for (auto it = registered.begin(); it != registered.end();)
    {
        auto* rc = it->component.get();

        if (rc == nullptr)
        {
            it = registered.erase (it);
            continue;
        }

        // Styled once, then again on each change. A registration made after the component's first
        // report is still caught, because applied belongs to the registration, not the item.
        if (rc == c && it->subItemIndex == subItemIndex && (! it->applied || changed))
        {
            it->applied = true;
            applyToNativeComponent (sheet, &root, *rc, state);
        }

        ++it;
    }

    if (! changed)
        return;

    const auto previousComponent = animator.currentComponent;
    const auto previousIndex = animator.currentIndex;
    animator.currentComponent = c;
    animator.currentIndex = subItemIndex;

    sheet->forEachProperty ([&] (PseudoElementType e, const Property& p) {
        checkProperty (sheet, e, p, oldState, state);
        return false;
    });

    animator.currentComponent = previousComponent;
    animator.currentIndex = previousIndex;
}

void StateWatcher::checkProperty (StyleSheet::Ptr sheet, PseudoElementType e, const Property& p, int oldState, int newState)
{
    const auto v0 = p.getValueForState (oldState);
    const auto v1 = p.getValueForState (newState);

    if ((! v0.isSet() && ! v1.isSet()) || v0.value == v1.value)
        return;

    const auto& fallback = sheet->defaultTransitions[(int) e];
    const auto& t0 = v0.transition.active ? v0.transition : fallback;
    const auto& t1 = v1.transition.active ? v1.transition : fallback;
    // The new state's transition wins, then the old one's, then state 0's. The element's default
    // stands in before that choice: with none on the new state, a default of 0.3 s and 0.1 s on
    // the old state, 0.3 s is taken; without the default, 0.1 s.
    const auto t = isUsable (t1) ? t1 : isUsable (t0) ? t0
                                                      : p.getValueForState (0).transition;

    if (! isUsable (t))
        return;

    auto* c = animator.currentComponent.get();

    for (auto* item : animator.items)
    {
        if (item->component.get() == c && item->subItemIndex == animator.currentIndex && item->sheet == sheet
            && item->startKey.name == p.name && item->startKey.state.element == e)
        {
            // The delay is kept as a share of the duration, 0.1 s of 0.4 s being 0.25, hence the
            // test for a zero divisor.
            if (item->transition.delay != 0.0 && item->transition.duration != 0.0)
                item->remainingDelay = item->transition.delay / item->transition.duration;

            // How far the running transition has got must be read before progress and target
            // change. The snapshot joins start, end and progress, as in "0~10~0.400".
            const auto reached = sheet->getTransitionValue (item->targetKey);
            item->progress = 0.0;
            item->reverse = false;

            if (reached.active)
                item->snapshot = reached.startValue + "~" + reached.endValue + "~" + juce::String (reached.progress, 3);

            item->targetKey.state.stateFlag = newState;
            item->transition = t;
            return;
        }
    }

    animator.add (new Animator::Item (c, animator.currentIndex, sheet, t, { p.name, { oldState, e } },
                                      { p.name, { newState, e } }));
}

void StateWatcher::applyToNativeComponent (StyleSheet::Ptr sheet, CSSRootComponent* r, juce::Component& c, int state)
{
    if (sheet == nullptr)
        return;

    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        styleTextEditor (*sheet, r, *editor, state);
    else if (auto* header = dynamic_cast<juce::TableHeaderComponent*> (&c))
        styleTableHeader (*sheet, *header);
    else if (auto* list = dynamic_cast<juce::ListBox*> (&c))
        styleListBox (*sheet, r, *list);
}

void StateWatcher::registerComponent (juce::Component* c)
{
    pruneDeletedComponents();

    if (! isRegistered (c))
        registered.push_back ({ c, -1, false });
}

bool StateWatcher::isRegistered (juce::Component* c) const
{
    for (const auto& r : registered)
        if (r.component.get() == c && r.subItemIndex == -1)
            return true;

    return false;
}

void StateWatcher::pruneDeletedComponents()
{
    // Runs backwards because a removal shifts later items down. Removing an item deletes its
    // shadow caches, so a pointer from getShadowRenderer must not be kept beyond its component's
    // life.
    for (int i = items.size(); --i >= 0;)
        if (items.getUnchecked (i)->component.get() == nullptr)
            items.remove (i);

    registered.erase (std::remove_if (registered.begin(), registered.end(),
                                      [] (const Registration& r) { return r.component.get() == nullptr; }),
                      registered.end());
}

CachedShadow* StateWatcher::getShadowRenderer (juce::Component* c, int subItemIndex, ShadowRenderer which)
{
    // Painters without a component share this one set, whatever their index.
    if (c == nullptr)
        return &ownRenderers.shadows[which];

    for (auto* i : items)
        if (i->component.get() == c && i->subItemIndex == subItemIndex)
            return &i->shadows[which];

    return nullptr;
}
} // namespace norvo::simple_css
