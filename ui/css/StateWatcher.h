#pragma once

#include "ui/css/Animator.h"
#include "ui/css/ShadowParser.h"

namespace norvo::simple_css
{
class CSSRootComponent;

/** Remembers the last pseudo state of every painted component (or sub-item) below a root,
    starts or re-targets transitions when it changes, styles the registered widgets that draw
    themselves (text editors, table headers, list boxes) and keeps the cached shadow renderers
    per item. Message thread. */
class StateWatcher
{
public:
    struct Item
    {
        juce::WeakReference<juce::Component> component;
        int subItemIndex = -1;
        int state = 0;
        CachedShadow shadows[4]; // outer box, inset box, text, spare
    };

    enum ShadowRenderer
    {
        OuterBox = 0,
        InsetBox,
        Text
    };

    StateWatcher (CSSRootComponent& r, Animator& a) : root (r), animator (a) {}

    /** Compares the state with the last one of the component and index; for every property of
        the sheet whose value differs and that has a usable transition, an animator item is made
        or re-targeted. The first report of a component never animates, but a registered widget
        gets its style on it. */
    void checkChanges (juce::Component* c, int subItemIndex, StyleSheet::Ptr sheet, int state);

    /** Pushes the sheet's colours, border, font and sizes into a widget that paints itself; other
        components are left as they are. The root may be null (no selection or scroll-bar sheet). */
    static void applyToNativeComponent (StyleSheet::Ptr sheet, CSSRootComponent* root, juce::Component& c, int state);

    void registerComponent (juce::Component* c);
    bool isRegistered (juce::Component* c) const;

    /** Drops the items and registrations of deleted components. */
    void pruneDeletedComponents();

    int getNumItems() const { return items.size(); }

    /** The renderer of the component and index, the watcher's own one without a component, or
        null when the component has no entry. */
    CachedShadow* getShadowRenderer (juce::Component* c, int subItemIndex, ShadowRenderer which);

private:
    struct Registration
    {
        juce::WeakReference<juce::Component> component;
        int subItemIndex = -1;
        bool applied = false;
    };

    void checkProperty (StyleSheet::Ptr sheet, PseudoElementType e, const Property& p, int oldState, int newState);

    CSSRootComponent& root;
    Animator& animator;
    juce::OwnedArray<Item> items;
    Item ownRenderers;
    std::vector<Registration> registered;
};
} // namespace norvo::simple_css
