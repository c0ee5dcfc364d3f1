#pragma once

#include "base/NumberLiteralText.h"
#include "ui/css/StyleSheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo::simple_css
{
/** The running transitions below one style-sheet root: one item per transition, advanced every
    15 ms and repainting its component; the painter tells it which component is being painted
    so the getters find the items that apply. The timer runs from the first item added until a
    tick leaves none. Message thread only. */
class Animator : public juce::Timer
{
public:
    /** One running transition of a property of a component (or one of its sub-items). */
    struct Item
    {
        Item (juce::Component* c, int index, StyleSheet::Ptr s, const Transition& t, const PropertyKey& start,
              const PropertyKey& target);

        juce::WeakReference<juce::Component> component;
        int subItemIndex = -1;
        StyleSheet::Ptr sheet;
        Transition transition;
        PropertyKey startKey, targetKey;
        juce::String snapshot;
        double progress = 0.0;
        double timeScale = 1.0;
        juce::Range<double> range { 0.0, 1.0 };
        bool reverse = false;
        double remainingDelay = 0.0;
    };

    /** A clock in milliseconds; tests give their own. */
    using Clock = std::function<double()>;

    explicit Animator (Clock clock = {});
    ~Animator() override;

    void setClock (Clock c) { clock = std::move (c); }

    void timerCallback() override;

    /** Advances the items as one tick at the clock's time. */
    void tick();

    /** Takes the item and starts the timer when it is idle. */
    Item* add (Item* newItem);

    /** Runs at the end of every tick. */
    std::function<void()> onTick;

    juce::WeakReference<juce::Component> currentComponent;
    int currentIndex = 0;
    double lastTime = 0.0;
    juce::OwnedArray<Item> items;

private:
    Clock clock;
};

/** One evaluation of a property under a running transition: parses the start and end texts
    (a start "a~b~p" is the value an interrupted transition had reached, written back resolved),
    and mixes them at the eased progress. */
template <typename T>
struct TransitionInterpolator
{
    T interpolate() const
    {
        if (! value.startValue.containsChar ('~'))
            return mix (parse (value.startValue), parse (value.endValue), (float) value.progress);

        juce::StringArray fields;
        fields.addTokens (value.startValue, "~", "");
        const auto reached = mix (parse (fields[0]), parse (fields[1]), (float) doubleFromText (fields[2]));

        if (animator != nullptr)
        {
            for (auto* item : animator->items)
            {
                if (item->sheet.get() == sheet && item->startKey.name == propertyName)
                {
                    item->snapshot = toText (reached);
                    break;
                }
            }
        }

        return mix (reached, parse (value.endValue), (float) value.progress);
    }

    const StyleSheet* sheet;
    Animator* animator;
    juce::String propertyName;
    TransitionValue value;
    std::function<T (const juce::String&)> parse;
    std::function<T (const T&, const T&, float)> mix;
    std::function<juce::String (const T&)> toText;
};
} // namespace norvo::simple_css
