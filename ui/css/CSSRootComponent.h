#pragma once

#include "ui/css/Animator.h"
#include "ui/css/Collection.h"
#include "ui/css/ShadowParser.h"
#include "ui/toolkit/widgets/CustomType.h"
#include "ui/toolkit/widgets/StyleStateRegistry.h"

namespace norvo::simple_css
{
class CSSRootComponent;

/** Remembers the last pseudo state of every painted component (or sub-item) below a root and
    starts or re-targets transitions when it changes; keeps the cached shadow renderers per
    item. Message thread. */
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

    explicit StateWatcher (Animator& a) : animator (a) {}

    /** Compares the state with the last one of the component and index; for every property of
        the sheet whose value differs and that has a usable transition, an animator item is made
        or re-targeted. The first report of a component never animates. */
    void checkChanges (juce::Component* c, int subItemIndex, StyleSheet::Ptr sheet, int state);

    void registerComponent (juce::Component* c);
    bool isRegistered (juce::Component* c) const;

    /** The renderer of the component and index, the watcher's own one without a component, or
        null when the component has no entry. */
    CachedShadow* getShadowRenderer (juce::Component* c, int subItemIndex, ShadowRenderer which);

private:
    void checkProperty (StyleSheet::Ptr sheet, PseudoElementType e, const Property& p, int oldState, int newState);

    Animator& animator;
    juce::OwnedArray<Item> items;
    Item ownRenderers;
    juce::Array<juce::WeakReference<juce::Component>> registered;
};

/** The root of a styled component tree: owns the style-sheet collection, the animator (15 ms
    timer from construction) and the state watcher. A component becomes a root by deriving from
    this as well; look-ups walk up from a component to the first root. Message thread. */
class CSSRootComponent : public StyleCacheOwner, public StyleStateRegistry
{
public:
    CSSRootComponent();
    ~CSSRootComponent() override;

    /** The nearest root at or above the component, or null. */
    static CSSRootComponent* find (juce::Component* c);

    /** Replaces the collection's sheets; the animator reaches every sheet. */
    void setStyleSheets (const juce::Array<StyleSheet::Ptr>& sheets);

    /** A provider of url() images owned by the caller, or null. */
    virtual std::unique_ptr<StyleSheet::Collection::DataProvider> createDataProvider() { return nullptr; }

    void clearCachedSheets (juce::Component* c) override { css.clearCache (c); }
    void registerStyledComponent (juce::Component* c) override { stateWatcher.registerComponent (c); }

    Animator animator;
    StyleSheet::Collection css;
    StateWatcher stateWatcher { animator };
};
} // namespace norvo::simple_css
