#pragma once

#include "ui/css/StyleSheet.h"

namespace norvo::simple_css
{
/** Box and text shadows: grouping value tokens into shadows, the stored text form
    ("t:outer;c:80000000;p:[ 0px 2px 4px 0px ]|" per shadow), reading it back against an area,
    and mixing two lists for transitions. */
struct ShadowParser
{
    struct Record
    {
        bool valid = false;
        bool inset = false;
        juce::StringArray positions;
        int offsetX = 0, offsetY = 0, blur = 0, spread = 0;
        juce::Colour colour;
    };

    static std::vector<Record> parseTokens (const juce::StringArray& tokens);
    static juce::String toText (const std::vector<Record>& records);
    static std::vector<Record> parseText (const juce::String& text, juce::Rectangle<float> area);
    static std::vector<ShadowParameters> toShadowParameters (const std::vector<Record>& records, bool inset);
    static std::vector<ShadowParameters> interpolate (const std::vector<ShadowParameters>& a,
                                                      const std::vector<ShadowParameters>& b, float t);
    static juce::String shadowsToText (const std::vector<ShadowParameters>& shadows);
};

/** Draws blurred drop or inner shadows of a path or a text and keeps the blurred images: they
    are made again only when the path, the scale or a shadow's parameters change. Message
    thread. */
class CachedShadow
{
public:
    /** Sets shadow i (appending when i is the count); the cache is dropped when it changes. */
    void setShadow (int index, const ShadowParameters& p);

    /** Keeps only the first n shadows, so a shorter list draws no stale ones. */
    void setNumShadows (int n);
    int getNumShadows() const { return (int) shadows.size(); }

    void render (juce::Graphics& g, const juce::Path& path);
    void render (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                 juce::Justification j);

    /** How many times the blurred images were made; the benchmark and tests watch this. */
    int getNumRenders() const noexcept { return numRenders; }

private:
    struct Layer
    {
        juce::Image image; // alpha mask in device pixels
        juce::Point<float> origin;
    };

    void renderShape (juce::Graphics& g, const juce::Path& shape);
    Layer makeLayer (const juce::Path& shape, const ShadowParameters& p, float scale) const;

    std::vector<ShadowParameters> shadows;
    std::vector<Layer> layers;
    juce::Path lastShape;
    float lastScale = 0.0f;
    int numRenders = 0;
};
} // namespace norvo::simple_css
