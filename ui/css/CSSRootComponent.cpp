/*
 * Wires a root's animator to its sheet collection and state watcher, and finds the nearest root by
 * walking up the parents.
 */
#include "ui/css/CSSRootComponent.h"

namespace norvo::simple_css
{
CSSRootComponent::CSSRootComponent()
{
    css.setAnimator (&animator);
    animator.onTick = [this] { stateWatcher.pruneDeletedComponents(); };
}

CSSRootComponent::~CSSRootComponent() = default;

CSSRootComponent* CSSRootComponent::find (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* r = dynamic_cast<CSSRootComponent*> (c))
            return r;

    return nullptr;
}

void CSSRootComponent::setStyleSheets (const juce::Array<StyleSheet::Ptr>& sheets)
{
    css = StyleSheet::Collection (sheets);
    // The collection just assigned holds a null animator until this call.
    css.setAnimator (&animator);
}
} // namespace norvo::simple_css
