#pragma once

#include "ui/css/Collection.h"
#include "ui/css/StateWatcher.h"
#include "ui/toolkit/widgets/CustomType.h"
#include "ui/toolkit/widgets/StyleStateRegistry.h"

namespace norvo::simple_css
{
/** The root of a styled component tree: owns the style-sheet collection, the animator (its timer
    runs while transitions do) and the state watcher. A component becomes a root by deriving from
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
    StateWatcher stateWatcher { *this, animator };
};
} // namespace norvo::simple_css
