#pragma once

#include "scripting/content/graphics/ScriptedDrawActions.h"

#include <memory>

namespace norvo
{
/** The effects a script applies to the image of its innermost open layer, and the noise action.
    They run on the message thread while the layer replays, in place on the layer's pixels. */
namespace ScriptedPostDrawActions
{
using Data = DrawActions::PostRenderData;

/** The stack blur; nothing at radius 0. */
struct gaussianBlur : public DrawActions::PostActionBase
{
    explicit gaussianBlur (int r) : radius (r) {}
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
    const int radius;
};

/** The same stack blur: scripts written for either call expect the same picture. */
struct boxBlur : public gaussianBlur
{
    using gaussianBlur::gaussianBlur;
};

/** Each colour byte becomes the sum of the three bytes each divided by 3; alpha stays. */
struct desaturate : public DrawActions::PostActionBase
{
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
};

/** Fades the layer out where the path is not (inverted: where it is). The effect belongs to one
    layer and keeps its mask image, made again only when the layer's size or scale changes. */
struct applyMask : public DrawActions::PostActionBase
{
    applyMask (juce::Path p, bool shouldInvert) : path (std::move (p)), invert (shouldInvert) {}
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
    const juce::Path path;
    const bool invert;

private:
    juce::Image mask;
    float maskScale = 0.0f;
};

struct applyHSL : public DrawActions::PostActionBase
{
    applyHSL (float h, float s, float l) : hue (h), saturation (s), lightness (l) {}
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
    const float hue, saturation, lightness;
};

struct applyGamma : public DrawActions::PostActionBase
{
    explicit applyGamma (float g) : gamma (g) {}
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
    const float gamma;
};

struct applyGradientMap : public DrawActions::PostActionBase
{
    applyGradientMap (juce::Colour a, juce::Colour b) : first (a), second (b) {}
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
    const juce::Colour first, second;
};

/** Sharpens amount times, or softens -amount times. */
struct applySharpness : public DrawActions::PostActionBase
{
    explicit applySharpness (int a) : amount (a) {}
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
    const int amount;
};

struct applySepia : public DrawActions::PostActionBase
{
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
};

/** A radial darkening: the strength (0 to 1), the radius that stays untouched and the width of
    the falloff after it (both 0 to 1 of the half diagonal). */
struct applyVignette : public DrawActions::PostActionBase
{
    applyVignette (float a, float r, float f) : amount (a), radius (r), falloff (f) {}
    int getNumScratchRecords() const override { return 0; }
    void apply (Data& d) override;
    const float amount, radius, falloff;
};

/** The noise maps of the process, shared by every Graphics object: at most a few, the least
    recently used going first. A map's pattern comes from its size and kind alone, so the same
    size always shows the same grain, also after its map was dropped. Message thread. */
class NoiseMaps
{
public:
    static constexpr size_t maxMaps = 8;

    using Ptr = std::shared_ptr<NoiseMaps>;

    /** The process's store, made with its first user and gone with its last. */
    static Ptr getShared();

    juce::Image get (int width, int height, bool monochromatic);
    size_t size() const noexcept { return maps.size(); }

private:
    struct Map
    {
        int width = 0, height = 0;
        bool monochromatic = false;
        juce::Image image;
        juce::uint32 lastUse = 0;
    };

    std::vector<Map> maps;
    juce::uint32 useCounter = 0;
};

/** Draws grain over its area from the shared noise maps. */
struct addNoise : public DrawActions::ActionBase
{
    addNoise (NoiseMaps::Ptr m, float a, float s, juce::Rectangle<int> r, bool mono)
        : maps (std::move (m)), alpha (a), scaleFactor (s), area (r), monochromatic (mono)
    {
    }

    void draw (juce::Graphics& g) override;
    juce::Identifier getName() const override { return "addNoise"; }

    /** The size of the map it draws: the area at its scale, outward to whole pixels. */
    juce::Rectangle<int> getMapSize() const;

    const NoiseMaps::Ptr maps;
    const float alpha, scaleFactor;
    const juce::Rectangle<int> area;
    const bool monochromatic;
};
} // namespace ScriptedPostDrawActions
} // namespace norvo
