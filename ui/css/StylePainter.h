#pragma once

#include "ui/css/CSSRootComponent.h"

namespace norvo::simple_css
{
/** Paints one element from its sheet for the duration of one paint call: its box (transform,
    shadows, background, border, pseudo elements), its text and images. While it lives, the
    root's animator knows the component being painted, so running transitions apply. The
    graphics state is the caller's again when each call returns. Message thread. */
class StylePainter
{
public:
    StylePainter (CSSRootComponent& root, juce::Component* component, int subItemIndex = -1);
    ~StylePainter();

    void drawBackground (juce::Graphics& g, StyleSheet::Ptr sheet, PseudoElementType element,
                         juce::Rectangle<float> area);
    void drawText (juce::Graphics& g, const juce::String& text, StyleSheet::Ptr sheet, PseudoElementType element,
                   int justification, juce::Rectangle<float> area, bool makeRoomForPseudoElements);
    void drawImage (juce::Graphics& g, const juce::Image& image, StyleSheet::Ptr sheet, juce::Rectangle<float> area,
                    bool isContentImage);

    static void setFillFromProperty (juce::Graphics& g, const StyleSheet* sheet, const PropertyKey& key,
                                     juce::Colour defaultColour, juce::Rectangle<float> area);

    bool applyMargin = true;
    bool useFixedState = false;
    int fixedState = 0;
    PseudoElementType currentPseudoElement = PseudoElementType::None;
    juce::Component* component;
    int subItemIndex;
    StateWatcher* stateWatcher;

private:
    int getState() const;
    void drawShadows (juce::Graphics& g, const std::vector<ShadowParameters>& list, StateWatcher::ShadowRenderer which,
                      const juce::Path& path);
    void drawBox (juce::Graphics& g, StyleSheet& sheet, PseudoElementType element, juce::Rectangle<float> area);

    CSSRootComponent& root;
    Animator* scopedAnimator = nullptr;
    juce::WeakReference<juce::Component> previousComponent;
    int previousIndex = 0;
};
} // namespace norvo::simple_css
