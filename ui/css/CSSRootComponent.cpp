#include "ui/css/CSSRootComponent.h"

namespace norvo::simple_css
{
namespace
{
bool isUsable (const Transition& t)
{
    return t.active && (t.duration > 0.0 || t.delay > 0.0);
}
} // namespace

void StateWatcher::checkChanges (juce::Component* c, int subItemIndex, StyleSheet::Ptr sheet, int state)
{
    Item* item = nullptr;

    for (auto* i : items)
        if (i->component.get() == c && i->subItemIndex == subItemIndex)
            item = i;

    if (item == nullptr)
    {
        item = items.add (new Item());
        item->component = c;
        item->subItemIndex = subItemIndex;
        item->state = state;
        return;
    }

    if (item->state == state || sheet == nullptr)
        return;

    const auto oldState = item->state;
    item->state = state;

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
            if (item->transition.delay != 0.0 && item->transition.duration != 0.0)
                item->remainingDelay = item->transition.delay / item->transition.duration;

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

    animator.items.add (new Animator::Item (c, animator.currentIndex, sheet, t, { p.name, { oldState, e } },
                                            { p.name, { newState, e } }));
}

void StateWatcher::registerComponent (juce::Component* c)
{
    registered.removeIf ([] (const auto& w) { return w.get() == nullptr; });

    if (! isRegistered (c))
        registered.add (c);
}

bool StateWatcher::isRegistered (juce::Component* c) const
{
    for (const auto& w : registered)
        if (w.get() == c)
            return true;

    return false;
}

CachedShadow* StateWatcher::getShadowRenderer (juce::Component* c, int subItemIndex, ShadowRenderer which)
{
    if (c == nullptr)
        return &ownRenderers.shadows[which];

    for (auto* i : items)
        if (i->component.get() == c && i->subItemIndex == subItemIndex)
            return &i->shadows[which];

    return nullptr;
}

CSSRootComponent::CSSRootComponent()
{
    css.setAnimator (&animator);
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
    css.setAnimator (&animator);
}
} // namespace norvo::simple_css
