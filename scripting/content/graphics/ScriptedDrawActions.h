#pragma once

#include "engine/core/dispatch/DispatchTypes.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "ui/toolkit/views/CachedShadow.h"
#include "ui/toolkit/widgets/DrawActions.h"

namespace norvo
{
namespace ScriptingApi
{
class Content;
}

/** The name record of a recorded action, for tracing: its name as a literal. */
dispatch::HashedName getDispatchId (const DrawActions::ActionBase& action);

/** What an SVG script object gives the SVG action: its drawable and the area it was last fitted
    to. Message thread. */
class ScriptSvgSource
{
public:
    virtual ~ScriptSvgSource() = default;
    virtual juce::Drawable* getDrawable() = 0;
    virtual juce::Rectangle<float> getFittedArea() const = 0;
    virtual void setFittedArea (juce::Rectangle<float> area) = 0;
};

/** What a markdown script object gives the Graphics object: the one action it shares with every
    Graphics object that draws it. */
class ScriptMarkdownSource
{
public:
    virtual ~ScriptMarkdownSource() = default;
    virtual DrawActions::MarkdownAction* getMarkdownAction() = 0;

    /** Makes the markdown object of Content.createMarkdownRenderer. The markdown layer installs
        it when an instance is made; the content layer knows no markdown renderer. */
    using Factory = juce::var (*) (ScriptingApi::Content& content);

    static void setFactory (Factory f) noexcept;

    /** A new object from the installed factory; undefined, and one report, without one. */
    static juce::var create (ScriptingApi::Content& content);
};

/** The recorded calls of a script's Graphics object. Each keeps its arguments as the Graphics
    object converted them and draws them again at every replay, on the message thread. */
namespace ScriptedDrawActions
{
#define NORVO_DECLARE_SCRIPT_ACTION(className) \
    juce::Identifier getName() const override { return #className; }

struct fillAll : public DrawActions::ActionBase
{
    explicit fillAll (juce::Colour c) : colour (c) {}
    void draw (juce::Graphics& g) override { g.fillAll (colour); }
    NORVO_DECLARE_SCRIPT_ACTION (fillAll)
    const juce::Colour colour;
};

struct setColour : public DrawActions::ActionBase
{
    explicit setColour (juce::Colour c) : colour (c) {}
    void draw (juce::Graphics& g) override { g.setColour (colour); }
    NORVO_DECLARE_SCRIPT_ACTION (setColour)
    const juce::Colour colour;
};

struct setOpacity : public DrawActions::ActionBase
{
    explicit setOpacity (float a) : alpha (a) {}
    void draw (juce::Graphics& g) override { g.setOpacity (alpha); }
    NORVO_DECLARE_SCRIPT_ACTION (setOpacity)
    const float alpha;
};

struct setFont : public DrawActions::ActionBase
{
    explicit setFont (juce::Font f) : font (f) {}
    void draw (juce::Graphics& g) override { g.setFont (font); }
    NORVO_DECLARE_SCRIPT_ACTION (setFont)
    const juce::Font font;
};

struct setGradientFill : public DrawActions::ActionBase
{
    explicit setGradientFill (juce::ColourGradient gr) : gradient (std::move (gr)) {}
    void draw (juce::Graphics& g) override { g.setGradientFill (gradient); }
    NORVO_DECLARE_SCRIPT_ACTION (setGradientFill)
    const juce::ColourGradient gradient;
};

/** Stays in force for the actions after it in the same replay. */
struct addTransform : public DrawActions::ActionBase
{
    explicit addTransform (juce::AffineTransform t) : transform (t) {}
    void draw (juce::Graphics& g) override { g.addTransform (transform); }
    NORVO_DECLARE_SCRIPT_ACTION (addTransform)
    const juce::AffineTransform transform;
};

struct fillRect : public DrawActions::ActionBase
{
    explicit fillRect (juce::Rectangle<float> a) : area (a) {}
    void draw (juce::Graphics& g) override { g.fillRect (area); }
    NORVO_DECLARE_SCRIPT_ACTION (fillRect)
    const juce::Rectangle<float> area;
};

struct drawRect : public DrawActions::ActionBase
{
    drawRect (juce::Rectangle<float> a, float t) : area (a), thickness (t) {}
    void draw (juce::Graphics& g) override { g.drawRect (area, thickness); }
    NORVO_DECLARE_SCRIPT_ACTION (drawRect)
    const juce::Rectangle<float> area;
    const float thickness;
};

/** Which corners a rounded rectangle rounds: all, or the four flags. */
struct Corners
{
    float size = 0.0f;
    bool all = true;
    bool topLeft = true, topRight = true, bottomLeft = true, bottomRight = true;

    bool any() const noexcept { return all || topLeft || topRight || bottomLeft || bottomRight; }
};

struct fillRoundedRect : public DrawActions::ActionBase
{
    fillRoundedRect (juce::Rectangle<float> a, Corners c);
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (fillRoundedRect)
    const juce::Rectangle<float> area;
    const Corners corners;

private:
    juce::Path path;
};

struct drawRoundedRectangle : public DrawActions::ActionBase
{
    drawRoundedRectangle (juce::Rectangle<float> a, Corners c, float t);
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawRoundedRectangle)
    const juce::Rectangle<float> area;
    const Corners corners;
    const float thickness;

private:
    juce::Path path;
};

struct fillEllipse : public DrawActions::ActionBase
{
    explicit fillEllipse (juce::Rectangle<float> a) : area (a) {}
    void draw (juce::Graphics& g) override { g.fillEllipse (area); }
    NORVO_DECLARE_SCRIPT_ACTION (fillEllipse)
    const juce::Rectangle<float> area;
};

struct drawEllipse : public DrawActions::ActionBase
{
    drawEllipse (juce::Rectangle<float> a, float t) : area (a), thickness (t) {}
    void draw (juce::Graphics& g) override { g.drawEllipse (area, thickness); }
    NORVO_DECLARE_SCRIPT_ACTION (drawEllipse)
    const juce::Rectangle<float> area;
    const float thickness;
};

struct drawLine : public DrawActions::ActionBase
{
    drawLine (juce::Point<float> s, juce::Point<float> e, float t) : start (s), end (e), thickness (t) {}
    void draw (juce::Graphics& g) override { g.drawLine (start.x, start.y, end.x, end.y, thickness); }
    NORVO_DECLARE_SCRIPT_ACTION (drawLine)
    const juce::Point<float> start, end;
    const float thickness;
};

/** One unit high; nothing when the bounds are equal or reversed. */
struct drawHorizontalLine : public DrawActions::ActionBase
{
    drawHorizontalLine (int yPos, float l, float r) : y (yPos), left (l), right (r) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawHorizontalLine)
    const int y;
    const float left, right;
};

/** One unit wide; nothing when the bounds are equal or reversed. */
struct drawVerticalLine : public DrawActions::ActionBase
{
    drawVerticalLine (int xPos, float t, float b) : x (xPos), top (t), bottom (b) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawVerticalLine)
    const int x;
    const float top, bottom;
};

struct fillPath : public DrawActions::ActionBase
{
    explicit fillPath (juce::Path p) : path (std::move (p)) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (fillPath)
    const juce::Path path;
};

struct drawPath : public DrawActions::ActionBase
{
    drawPath (juce::Path p, juce::PathStrokeType s) : path (std::move (p)), stroke (s) {}
    void draw (juce::Graphics& g) override
    {
        // A stroke's outline reaches beyond the path by its thickness.
        if (isDrawableArea (path.getBounds().expanded (stroke.getStrokeThickness())))
            g.strokePath (path, stroke);
    }
    NORVO_DECLARE_SCRIPT_ACTION (drawPath)
    const juce::Path path;
    const juce::PathStrokeType stroke;
};

/** Shortened with an ellipsis where it does not fit. */
struct drawText : public DrawActions::ActionBase
{
    drawText (juce::String t, juce::Rectangle<float> a, int j) : text (std::move (t)), area (a), justification (j) {}
    void draw (juce::Graphics& g) override { g.drawText (text, area, justification, true); }
    NORVO_DECLARE_SCRIPT_ACTION (drawText)
    const juce::String text;
    const juce::Rectangle<float> area;
    const juce::Justification justification;
};

/** Keeps the script's area value and reads it as four integers at replay; anything else draws
    nothing. */
struct drawFittedText : public DrawActions::ActionBase
{
    drawFittedText (juce::String t, juce::var a, int j, int lines, float scale)
        : text (std::move (t)), areaValue (std::move (a)), justification (j), maximumLines (lines), minimumScale (scale)
    {
    }

    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawFittedText)
    const juce::String text;
    const juce::var areaValue;
    const juce::Justification justification;
    const int maximumLines;
    const float minimumScale;
};

struct drawMultiLineText : public DrawActions::ActionBase
{
    drawMultiLineText (juce::String t, int x, int y, int w, int j, float l)
        : text (std::move (t)), startX (x), baselineY (y), maximumWidth (w), justification (j), leading (l)
    {
    }

    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawMultiLineText)
    const juce::String text;
    const int startX, baselineY, maximumWidth;
    const juce::Justification justification;
    const float leading;
};

/** The shadow of a text (not the text itself), blurred once per layout and scale. */
struct drawTextShadow : public DrawActions::ActionBase
{
    drawTextShadow (juce::String t, juce::Rectangle<float> a, int j, CachedShadow::Parameters p)
        : text (std::move (t)), area (a), justification (j), shadow (p)
    {
    }

    void draw (juce::Graphics& g) override { shadow.renderForText (g, text, area, justification); }
    NORVO_DECLARE_SCRIPT_ACTION (drawTextShadow)
    const juce::String text;
    const juce::Rectangle<float> area;
    const juce::Justification justification;
    CachedShadow shadow;
};

/** Draws the strip of the image that starts at row yOffset and is image scale × area height
    high, stretched into the area. */
struct drawImage : public DrawActions::ActionBase
{
    drawImage (juce::Image i, juce::Rectangle<float> a, float s, int y) : image (std::move (i)), area (a), scale (s), yOffset (y) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawImage)
    const juce::Image image;
    const juce::Rectangle<float> area;
    const float scale;
    const int yOffset;
};

/** A panel's fixed image, placed in the area. */
struct drawImageWithin : public DrawActions::ActionBase
{
    drawImageWithin (juce::Image i, juce::Rectangle<float> a, juce::RectanglePlacement p) : image (std::move (i)), area (a), placement (p) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawImageWithin)
    const juce::Image image;
    const juce::Rectangle<float> area;
    const juce::RectanglePlacement placement;
};

/** An FFT object's spectrogram as it was when the call was recorded, turned so that time runs
    along the area and the lowest bin lies at its bottom. */
struct drawFFTSpectrum : public DrawActions::ActionBase
{
    drawFFTSpectrum (int quality, juce::Image i, juce::Rectangle<int> a) : resamplingQuality (quality), image (std::move (i)), area (a) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawFFTSpectrum)
    const int resamplingQuality;
    const juce::Image image;
    const juce::Rectangle<int> area;
};

/** Fits the drawable uniformly into the area, centred, and refits only when the area changes. */
struct drawSVG : public DrawActions::ActionBase
{
    drawSVG (juce::var o, float a, juce::Rectangle<float> r) : svgObject (std::move (o)), opacity (a), area (r) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawSVG)
    const juce::var svgObject;
    const float opacity;
    const juce::Rectangle<float> area;
};

struct drawDropShadow : public DrawActions::ActionBase
{
    drawDropShadow (juce::Rectangle<int> a, juce::DropShadow s) : area (a), shadow (s) {}
    void draw (juce::Graphics& g) override { shadow.drawForRectangle (g, area); }
    NORVO_DECLARE_SCRIPT_ACTION (drawDropShadow)
    const juce::Rectangle<int> area;
    const juce::DropShadow shadow;
};

/** The blurred silhouette of a path stretched into the area, blurred once per scale. */
struct drawDropShadowFromPath : public DrawActions::ActionBase
{
    drawDropShadowFromPath (juce::Rectangle<float> a, const juce::Path& p, juce::Colour c, int radius);
    void draw (juce::Graphics& g) override { shadow.renderForPath (g, fitted); }
    NORVO_DECLARE_SCRIPT_ACTION (drawDropShadowFromPath)
    const juce::Rectangle<float> area;
    const juce::Path fitted;
    CachedShadow shadow;
};

/** The shadow of what the actions before it drew, from their image's alpha. */
struct addDropShadowFromAlpha : public DrawActions::ActionBase
{
    explicit addDropShadowFromAlpha (juce::DropShadow s) : shadow (s) {}
    void draw (juce::Graphics& g) override;
    bool needsOwnImage() const override { return true; }
    NORVO_DECLARE_SCRIPT_ACTION (addDropShadowFromAlpha)
    const juce::DropShadow shadow;
};

/** Fills the clip with a new translucent tint at every replay. */
struct drawRepaintMarker : public DrawActions::ActionBase
{
    explicit drawRepaintMarker (juce::String l) : label (std::move (l)) {}
    void draw (juce::Graphics& g) override;
    NORVO_DECLARE_SCRIPT_ACTION (drawRepaintMarker)
    const juce::String label;
};

} // namespace ScriptedDrawActions
} // namespace norvo
