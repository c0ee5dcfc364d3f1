/*
 * Turns the drawing calls of a script's paint routine into action objects and hands them to a draw
 * handler. registerAll gives each script method a lambda that reads the arguments, limits the
 * numbers and records an action. Blurs, masks and colour effects are attached to the innermost
 * open layer instead, so a layer has to be begun before them and ended after them. A wrong
 * argument is reported through reportArgumentError, and depending on the method the call is then
 * dropped or recorded with a substitute value. The font set last is also remembered on the object,
 * because getStringWidth measures with it.
 */
#include "scripting/content/graphics/GraphicsObject.h"

#include "engine/core/util/FloatSanitizers.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptFFT.h"
#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/graphics/PathObject.h"
#include "scripting/content/graphics/ScriptShaderBase.h"
#include "scripting/content/graphics/ScriptedPostDrawActions.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/views/ImageBlendModes.h"

namespace norvo::ScriptingObjects
{
namespace
{
namespace SDA = ScriptedDrawActions;
namespace SPDA = ScriptedPostDrawActions;
using A = const juce::var*;

// Every number a draw call takes is finite and within the coordinates the drawing code holds:
// an infinite leading or scale lays text and shapes out at NaN.
float number (const juce::var& v)
{
    return coordinateFromVar (v);
}

// A shadow's blur costs its radius per pixel and a sharpening pass the whole image: beyond these
// a paint takes seconds.
constexpr int maxShadowRadius = 100;

// A negative or giant font lays its glyphs out at NaN or past what the edge tables hold; taller
// than this or spaced wider than this many heights no text is seen whole anyway.
constexpr float maxFontHeight = 10000.0f;
constexpr float maxKerning = 10.0f;
constexpr int maxNoiseMapSide = 4096;
constexpr int maxSharpnessPasses = 16;

// Clamps and then truncates: 250 gives 100, 7.9 gives 7, and -5 or a value that is not finite
// gives 0.
int shadowRadius (const juce::var& v)
{
    return limitedIntFromVar (v, 0, maxShadowRadius);
}

float sanitised (const juce::var& v)
{
    auto f = number (v);
    FloatSanitizers::sanitizeSingle (f);
    return f;
}

juce::Colour colour (const juce::var& v)
{
    return juce::Colour (getColourValueFromVar (v));
}

// Null for anything but a Path object. The pointer reaches into the script's object and is good
// only while the argument keeps that object alive.
const juce::Path* pathOf (const juce::var& v)
{
    auto* p = dynamic_cast<PathObject*> (v.getObject());
    return p != nullptr ? &p->getPath() : nullptr;
}

// Stretches the path's bounds onto the area, proportions not kept.
juce::Path scaledInto (juce::Path p, juce::Rectangle<float> area)
{
    // The bounds are moved to the origin, scaled and moved to the area: bounds of (10, 10, 20, 40)
    // on an area of (0, 0, 100, 100) are scaled by 5 and 2.5. A path without width or height, such
    // as a level line, comes back unchanged, as its scale would divide by zero.
    const auto b = p.getBounds();

    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
    {
        // A side too thin for its float quotient is left as it is, as one without extent.
        const auto t = juce::AffineTransform::translation (-b.getX(), -b.getY())
                           .scaled (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight())
                           .translated (area.getX(), area.getY());

        if (isFiniteTransform (t))
            p.applyTransform (t);
    }

    return p;
}

// Both sides must be above zero. A NaN side fails the comparison and so counts as no area.
bool hasArea (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

// Accepts a plain number as the size for the corners, or an object with "CornerSize" and an
// optional "Rounded" list of flags. Without that list c.all and the flags keep their initial
// values.
SDA::Corners cornersOf (const juce::var& data)
{
    SDA::Corners c;

    if (auto* o = data.getDynamicObject())
    {
        c.size = sanitised (o->getProperty ("CornerSize"));

        if (auto* flags = o->getProperty ("Rounded").getArray())
        {
            // A shorter list leaves the missing corners square.
            c.all = false;
            // The order is top left, top right, bottom left, bottom right. Past its end
            // juce::Array's operator[] returns a void var, which reads as false, so [true, true]
            // rounds the two top corners only.
            c.topLeft = (bool) (*flags)[0];
            c.topRight = (bool) (*flags)[1];
            c.bottomLeft = (bool) (*flags)[2];
            c.bottomRight = (bool) (*flags)[3];
        }
    }
    else
    {
        c.size = sanitised (data);
    }

    return c;
}

// Draws a triangle pointing up in the unit square, turns it by the angle in radians and only then
// stretches it, so the turned shape's bounds fill the area at whatever angle. Half a turn gives a
// triangle pointing down in the same area.
juce::Path trianglePath (juce::Rectangle<float> area, float angle)
{
    juce::Path p;
    p.startNewSubPath (0.5f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.lineTo (0.0f, 1.0f);
    p.closeSubPath();
    p.applyTransform (juce::AffineTransform::rotation (angle));
    return scaledInto (p, area);
}
} // namespace

// Made on the stack for a single script call and holding just the reference to its object. What
// has to outlast the call, such as the current font, therefore belongs in g.
struct GraphicsObject::Methods
{
    // The registered lambdas capture nothing and receive their object as an ApiClass. The static
    // cast holds because registerAll adds them to a GraphicsObject.
    static GraphicsObject& self (ApiClass& c) { return static_cast<GraphicsObject&> (c); }

    GraphicsObject& g;

    void record (DrawActions::ActionBase* a) { g.handler.addDrawAction (a); }

    // Reads [x, y, width, height] and returns even on failure: a bad value is reported and becomes
    // an empty rectangle at 0, 0, with which most callers still record their action. The slot in g
    // is shared between calls, which works because the reader sets it to ok on success, so an old
    // failure is not reported again.
    juce::Rectangle<float> area (const char* method, const juce::var& v)
    {
        const auto r = rectangleFromVar (v, &g.rectangleResult);
        checkResult (method, g.rectangleResult);
        return r;
    }

    juce::Rectangle<int> intArea (const char* method, const juce::var& v)
    {
        const auto r = intRectangleFromVar (v, &g.rectangleResult);
        checkResult (method, g.rectangleResult);
        return r;
    }

    // A value that is not an array of two numbers is reported and becomes 0, 0.
    juce::Point<float> point (const char* method, const juce::var& v)
    {
        const auto p = pointFromVar (v, &g.rectangleResult);
        checkResult (method, g.rectangleResult);
        return p;
    }

    // An unknown name is reported and then drawn as centred, so the text still appears.
    int justification (const char* method, const juce::var& v)
    {
        auto r = juce::Result::ok();
        const auto j = getJustification (v.toString(), &r);
        checkResult (method, r);
        return j;
    }

    void checkResult (const char* method, const juce::Result& r)
    {
        if (r.failed())
            g.reportArgumentError (method, r.getErrorMessage());
    }

    // The innermost open layer for a post effect; reported when there is none.
    DrawActions::ActionLayer* layerFor (const char* method, const char* whatFor)
    {
        auto* layer = g.handler.getCurrentLayer();

        // A null whatFor asks without a report. applyMask passes it because it has already checked
        // for a layer itself.
        if (layer == nullptr && whatFor != nullptr)
            g.reportArgumentError (method, juce::String ("You need to create a layer for ") + whatFor);

        return layer;
    }

    void addPostAction (const char* method, const char* whatFor, DrawActions::PostActionBase* effect)
    {
        // Counted before the layer is looked up: with no layer open nothing else takes the effect,
        // and this reference deletes it on return.
        const DrawActions::PostActionBase::Ptr held (effect);

        if (auto* layer = layerFor (method, whatFor))
            layer->addPostAction (effect);
    }

    void setFont (const juce::var& name, const juce::var& height, const juce::var* spacing)
    {
        // Limited before the font is made: 20000 becomes 10000 and -3 becomes 0. The limited
        // height is also the one remembered for measuring.
        const auto h = juce::jlimit (0.0f, maxFontHeight, sanitised (height));
        auto* mc = g.getOwningProcessor() != nullptr ? g.getOwningProcessor()->getMainController() : nullptr;
        auto f = mc != nullptr ? mc->getFontByName (name.toString(), h) : juce::Font (name.toString(), h, juce::Font::plain);
        const auto kerning = spacing != nullptr ? juce::jlimit (-maxKerning, maxKerning, sanitised (*spacing)) : 0.0f;

        // setFont passes no spacing and leaves the font's kerning factor as it came.
        if (spacing != nullptr)
            f.setExtraKerningFactor (kerning);

        // Kept besides the action because getStringWidth answers while the script runs and cannot
        // read the font back from a recorded action.
        g.currentFont = f;
        g.currentFontName = name.toString();
        g.currentKerning = kerning;
        g.currentFontHeight = h;
        record (new SDA::setFont (f));
    }

    // Looks the image up by name in the parent and records it. With no parent, or no valid image
    // of that name, a grey box with a black outline and the text XXX marks the place and the
    // failure is reported.
    void drawImage (const juce::var& name, const juce::var& areaValue, const juce::var& yOffset)
    {
        const auto imageName = name.toString();

        juce::Image image;
        // The parent pointer is used inside the callback only. The image is carried out of it as a
        // juce::Image, which shares its pixels by reference count and so does not depend on the
        // parent afterwards.
        const bool hasParent = g.readParent ([&] (const GraphicsParent* parent) {
            if (parent != nullptr)
                image = parent->getGraphicsImage (imageName);

            return parent != nullptr;
        });

        if (! hasParent)
            g.reportArgumentError ("drawImage", "drawImage is only allowed in a panel's paint routine");
        else if (image.isValid())
        {
            const auto a = area ("drawImage", areaValue);

            // The third argument is image pixels per unit of area width: an image 200 px wide in
            // an area 100 wide gives 2. A width of zero, which a failed read also gives, would
            // divide by zero, so nothing is recorded.
            if (a.getWidth() != 0.0f)
                record (new SDA::drawImage (image, a, (float) image.getWidth() / a.getWidth(), (int) coordinateFromVar (yOffset)));

            return;
        }

        const auto a = area ("drawImage", areaValue);
        record (new SDA::setColour (juce::Colour (0xff808080)));
        record (new SDA::fillRect (a));
        record (new SDA::setColour (juce::Colour (0xff000000)));
        record (new SDA::drawRect (a, 1.0f));
        record (new SDA::setFont (ToolkitFonts::latoBold (14.0f)));
        record (new SDA::drawText ("XXX", a, juce::Justification::centred));
        g.reportArgumentError ("drawImage", "Image " + imageName + " not found");
    }

    void setGradientFill (const juce::var& data)
    {
        auto* a = data.getArray();

        if (a == nullptr)
        {
            g.reportArgumentError ("setGradientFill", "Gradient Data is not sufficient");
            return;
        }

        // The first six elements are a colour with its x and y, then the second colour with its x
        // and y. A seventh chooses a radial gradient, and what follows is read as pairs of colour
        // and position.
        if (a->size() < 6)
        {
            g.reportArgumentError ("setGradientFill", "Gradient Data needs at least 6 elements");
            return;
        }

        const auto& v = *a;
        juce::ColourGradient gradient (colour (v[0]), number (v[1]), number (v[2]), colour (v[3]), number (v[4]), number (v[5]), false);

        if (a->size() > 6)
        {
            gradient.isRadial = (bool) v[6];

            // Nine elements add one stop, from v[7] at position v[8]. A last colour without a
            // position goes to 0.0, where juce::ColourGradient replaces the first colour instead
            // of adding a stop.
            for (int i = 7; i < a->size(); i += 2)
                gradient.addColour (i + 1 < a->size() ? (double) v[i + 1] : 0.0, colour (v[i]));
        }

        record (new SDA::setGradientFill (gradient));
    }

    void drawTextShadow (const juce::var& text, const juce::var& areaValue, const juce::var& j, const juce::var& data)
    {
        CachedShadow::Parameters p;

        if (auto* o = data.getDynamicObject())
        {
            // Only the colour has a default of its own, opaque black. Other missing keys read as
            // void, which gives no offset, an outer shadow and a radius and spread of 0. A
            // malformed offset counts as none and is not reported.
            p.colour = o->hasProperty ("Colour") ? colour (o->getProperty ("Colour")) : juce::Colour (0xff000000);
            const auto offset = o->hasProperty ("Offset") ? pointFromVar (o->getProperty ("Offset")) : juce::Point<float>();
            p.offset = { (int) offset.x, (int) offset.y };
            p.inner = (bool) o->getProperty ("Inner");
            p.radius = shadowRadius (o->getProperty ("Radius"));
            p.spread = limitedIntFromVar (o->getProperty ("Spread"), -maxShadowRadius, maxShadowRadius);
        }
        else
        {
            // Still recorded after the report, but with the default juce::Colour, which is fully
            // transparent.
            p = { juce::Colour(), 1, {}, 0, false };
            g.reportArgumentError ("drawAlignedTextShadow", "shadowData needs to be a JSON object with the shadow parameters");
        }

        record (new SDA::drawTextShadow (text.toString(), area ("drawAlignedTextShadow", areaValue),
                                         justification ("drawAlignedTextShadow", j), p));
    }

    void fillPath (const juce::var& pathValue, const juce::var& areaValue)
    {
        auto* path = pathOf (pathValue);

        if (path == nullptr)
        {
            g.reportArgumentError ("fillPath", "not a Path object");
            return;
        }

        // Filling a path without width or height covers nothing, so it is skipped without a
        // report.
        if (! hasArea (path->getBounds()))
            return;

        // An area that is not an array means the path's own coordinates. An array of the wrong
        // length is reported and read as an empty area, not as a missing one.
        if (areaValue.isArray())
            record (new SDA::fillPath (scaledInto (*path, area ("fillPath", areaValue))));
        else
            record (new SDA::fillPath (*path));
    }

    void drawPath (const juce::var& pathValue, const juce::var& areaValue, const juce::var& strokeValue)
    {
        auto* path = pathOf (pathValue);

        if (path == nullptr)
        {
            g.reportArgumentError ("drawPath", "not a Path object");
            return;
        }

        auto p = *path;

        // With an area the path must be stretched, which needs extent on both sides, and otherwise
        // nothing is recorded. Without one it is stroked where it lies, so a straight line, whose
        // bounds have no height, still shows.
        if (areaValue.isArray())
        {
            const auto a = area ("drawPath", areaValue);

            if (! hasArea (p.getBounds()) || ! hasArea (a))
                return;

            p = scaledInto (p, a);
        }

        record (new SDA::drawPath (p, strokeTypeFromVar (strokeValue)));
    }

    void addNoise (const juce::var& data)
    {
        // Used by the plain number and, for an object, when it names no area. Without a parent it
        // is empty, and the size checks below turn that away.
        const auto defaultArea = g.readParent ([] (const GraphicsParent* parent) { return parent != nullptr ? parent->getGraphicsArea() : juce::Rectangle<int>(); });

        if (data.isDouble())
        {
            if (defaultArea.getWidth() < 1 || defaultArea.getHeight() < 1)
            {
                g.reportArgumentError ("addNoise", "No valid area for noise map specified");
                return;
            }

            // The plain number sets only the strength, held to 0 to 1; the scale stays 1 and the
            // noise is not monochromatic.
            record (new SPDA::addNoise (SPDA::NoiseMaps::getShared(), juce::jlimit (0.0f, 1.0f, number (data)), 1.0f, defaultArea, false));
            return;
        }

        auto* o = data.getDynamicObject();

        if (o == nullptr)
        {
            g.reportArgumentError ("addNoise", "the noise data must be a number from 0 to 1 or an object");
            return;
        }

        const auto alpha = juce::jlimit (0.0f, 1.0f, number (o->getProperty ("alpha")));
        auto scale = o->hasProperty ("scaleFactor") ? number (o->getProperty ("scaleFactor")) : 1.0f;

        // -1 asks for the handler's own scale factor. The exact comparison works because -1 passes
        // through number unchanged. The limit below applies to this factor too, so a handler at 3
        // gives 2.
        if (scale == -1.0f)
            scale = g.handler.getScaleFactor();

        scale = juce::jlimit (0.125f, 2.0f, std::isfinite (scale) ? scale : 1.0f);
        // An "area" that is no array falls back to the parent's. An array of the wrong length
        // reads as empty and is caught by the next check.
        auto a = o->getProperty ("area").isArray() ? intRectangleFromVar (o->getProperty ("area")) : defaultArea;

        if (a.getWidth() < 1 || a.getHeight() < 1)
        {
            g.reportArgumentError ("addNoise", "Invalid area for noise map");
            return;
        }

        // The map is one image of the area's size (times the scale): a larger one is not made.
        if ((float) juce::jmax (a.getWidth(), a.getHeight()) * scale > (float) maxNoiseMapSide)
        {
            // A side of 2100 at scale 2 needs 4200 px and ends here, while at scale 1 it passes.
            g.reportArgumentError ("addNoise", "the noise area is larger than " + juce::String (maxNoiseMapSide) + " px a side");
            return;
        }

        record (new SPDA::addNoise (SPDA::NoiseMaps::getShared(), alpha, scale, a, (bool) o->getProperty ("monochromatic")));
    }

    void applyMask (const juce::var& pathValue, const juce::var& areaValue, const juce::var& invert)
    {
        // Checked before the path, so a call outside a layer reports the missing layer alone and
        // copies no path for nothing.
        if (layerFor ("applyMask", "applying a mask") == nullptr)
            return;

        auto* path = pathOf (pathValue);

        if (path == nullptr)
        {
            g.reportArgumentError ("applyMask", "No valid path object supplied");
            return;
        }

        addPostAction ("applyMask", nullptr, new SPDA::applyMask (scaledInto (*path, area ("applyMask", areaValue)), (bool) invert));
    }

    // The result tells the script whether the shader was recorded. A bad area does not make it
    // false: it is reported, and the shader is recorded with an empty rectangle.
    bool applyShader (const juce::var& shaderValue, const juce::var& areaValue)
    {
        auto* shader = dynamic_cast<ScriptShaderBase*> (shaderValue.getObject());

        if (shader == nullptr)
        {
            g.reportArgumentError ("applyShader", "not a shader object");
            return false;
        }

        const auto a = area ("applyShader", areaValue);
        // Position and size are rounded separately, not the edges: an x of 10.4 with a width of
        // 20.4 becomes 10 and 20, which puts the right edge at 30 although 30.8 would round to 31.
        const juce::Rectangle<int> rounded (juce::roundToInt (a.getX()), juce::roundToInt (a.getY()), juce::roundToInt (a.getWidth()),
                                            juce::roundToInt (a.getHeight()));
        record (new SDA::addShader (juce::WeakReference<ConstScriptingObject> (&g), shader, rounded));
        return true;
    }

    void beginBlendLayer (const juce::var& modeName, const juce::var& alpha)
    {
        const auto index = ImageBlendModes::indexOf (modeName.toString());

        if (index < 0)
        {
            // Nothing opens, so the script's next endLayer closes the enclosing layer.
            g.reportArgumentError ("beginBlendLayer", "unknown blend mode " + modeName.toString().quoted() + " (the modes are "
                                                          + ImageBlendModes::getNames().joinIntoString (", ") + ")");
            return;
        }

        g.handler.beginLayer (new DrawActions::BlendingLayer (index, number (alpha)));
    }

    static void registerAll (GraphicsObject& o);
};

void GraphicsObject::Methods::registerAll (GraphicsObject& o)
{
// Registers a method that returns nothing to the script. The body sees m, the helper of this call,
// and a, the arguments, of which it may read numArgs. A comma in a body has to stand inside round
// brackets: the preprocessor does not count braces, so a bare one would split the body into two
// macro arguments.
#define NORVO_GRAPHICS_METHOD(name, numArgs, body)                      \
    o.addFunction (#name, numArgs, [] (ApiClass& c, A a) -> juce::var { \
        juce::ignoreUnused (a);                                         \
        Methods m { self (c) };                                         \
        body;                                                           \
        return {};                                                      \
    })

    NORVO_GRAPHICS_METHOD (fillAll, 1, m.record (new SDA::fillAll (colour (a[0]))));
    NORVO_GRAPHICS_METHOD (setColour, 1, m.record (new SDA::setColour (colour (a[0]))));
    NORVO_GRAPHICS_METHOD (setOpacity, 1, m.record (new SDA::setOpacity (number (a[0]))));
    NORVO_GRAPHICS_METHOD (drawRect, 2, m.record (new SDA::drawRect (m.area ("drawRect", a[0]), sanitised (a[1]))));
    NORVO_GRAPHICS_METHOD (fillRect, 1, m.record (new SDA::fillRect (m.area ("fillRect", a[0]))));
    NORVO_GRAPHICS_METHOD (drawRoundedRectangle, 3,
                           m.record (new SDA::drawRoundedRectangle (m.area ("drawRoundedRectangle", a[0]), cornersOf (a[1]), sanitised (a[2]))));
    NORVO_GRAPHICS_METHOD (fillRoundedRectangle, 2, m.record (new SDA::fillRoundedRect (m.area ("fillRoundedRectangle", a[0]), cornersOf (a[1]))));
    // The script passes x1, x2, y1, y2 and the thickness, so each point takes every other value:
    // (0, 100, 5, 50, 1) draws from (0, 5) to (100, 50).
    NORVO_GRAPHICS_METHOD (drawLine, 5,
                           m.record (new SDA::drawLine ({ sanitised (a[0]), sanitised (a[2]) }, { sanitised (a[1]), sanitised (a[3]) }, sanitised (a[4]))));
    // Only the line's own coordinate becomes an integer, truncated towards zero, so 10.9 draws at
    // 10. The two ends keep their fractions.
    NORVO_GRAPHICS_METHOD (drawHorizontalLine, 3, m.record (new SDA::drawHorizontalLine ((int) coordinateFromVar (a[0]), sanitised (a[1]), sanitised (a[2]))));
    NORVO_GRAPHICS_METHOD (drawVerticalLine, 3, m.record (new SDA::drawVerticalLine ((int) coordinateFromVar (a[0]), sanitised (a[1]), sanitised (a[2]))));
    NORVO_GRAPHICS_METHOD (setFont, 2, m.setFont (a[0], a[1], nullptr));
    NORVO_GRAPHICS_METHOD (setFontWithSpacing, 3, m.setFont (a[0], a[1], &a[2]));
    NORVO_GRAPHICS_METHOD (drawText, 2, m.record (new SDA::drawText (a[0].toString(), m.area ("drawText", a[1]), juce::Justification::centred)));
    NORVO_GRAPHICS_METHOD (drawAlignedText, 3,
                           m.record (new SDA::drawText (a[0].toString(), m.area ("drawAlignedText", a[1]), m.justification ("drawAlignedText", a[2]))));
    NORVO_GRAPHICS_METHOD (drawAlignedTextShadow, 4, m.drawTextShadow (a[0], a[1], a[2], a[3]));
    // The least horizontal scale is a share of the width: beyond 1 the glyphs stretch past any image.
    NORVO_GRAPHICS_METHOD (drawFittedText, 5,
                           m.record (new SDA::drawFittedText (a[0].toString(), a[1], m.justification ("drawFittedText", a[2]), limitedIntFromVar (a[3], 0, 1000),
                                                              juce::jlimit (0.0f, 1.0f, number (a[4])))));

    // The start needs at least two elements and further ones are ignored. A wrong start drops the
    // call, while an unknown justification is reported and drawn centred.
    NORVO_GRAPHICS_METHOD (drawMultiLineText, 5, {
        auto* start = a[1].getArray();

        if (start == nullptr || start->size() < 2)
            m.g.reportArgumentError ("drawMultiLineText", "the start position must be an array [x, y]");
        else
            m.record (new SDA::drawMultiLineText (a[0].toString(), (int) coordinateFromVar ((*start)[0]), (int) coordinateFromVar ((*start)[1]), (int) coordinateFromVar (a[2]),
                                                  m.justification ("drawMultiLineText", a[3]), number (a[4])));
    });

    NORVO_GRAPHICS_METHOD (drawMarkdownText, 1, {
        auto* source = dynamic_cast<ScriptMarkdownSource*> (a[0].getObject());
        auto* action = source != nullptr ? source->getMarkdownAction() : nullptr;

        if (action == nullptr)
            m.g.reportArgumentError ("drawMarkdownText", "not a markdown renderer");
        else
        {
            if (! hasArea (action->area))
                m.g.reportArgumentError ("drawMarkdownText", "You have to call setTextBounds() before using this method");

            // Reached after the report about empty bounds as well. The action comes from the
            // renderer and is not made here.
            m.record (action);
        }
    });

    // The cast only tests the type; it is the var itself that goes to the action.
    NORVO_GRAPHICS_METHOD (drawSVG, 3, {
        if (dynamic_cast<ScriptSvgSource*> (a[0].getObject()) == nullptr)
            m.g.reportArgumentError ("drawSVG", "not a SVG object");
        else
            m.record (new SDA::drawSVG (a[0], number (a[2]), rectangleFromVar (a[1])));
    });

    NORVO_GRAPHICS_METHOD (setGradientFill, 1, m.setGradientFill (a[0]));
    NORVO_GRAPHICS_METHOD (drawEllipse, 2, m.record (new SDA::drawEllipse (m.area ("drawEllipse", a[0]), number (a[1]))));
    NORVO_GRAPHICS_METHOD (fillEllipse, 1, m.record (new SDA::fillEllipse (m.area ("fillEllipse", a[0]))));
    NORVO_GRAPHICS_METHOD (drawImage, 4, m.drawImage (a[0], a[1], a[3]));
    NORVO_GRAPHICS_METHOD (drawDropShadow, 3,
                           m.record (new SDA::drawDropShadow (m.intArea ("drawDropShadow", a[0]), juce::DropShadow (colour (a[1]), shadowRadius (a[2]), {}))));

    NORVO_GRAPHICS_METHOD (drawDropShadowFromPath, 5, {
        if (auto* path = pathOf (a[0]))
        {
            const auto r = m.intArea ("drawDropShadowFromPath", a[1]).toFloat();
            const auto offset = m.point ("drawDropShadowFromPath", a[4]);
            // The offset moves the area and not the path: an area at (10, 10) with an offset of
            // [2, 3] is handed on at (12, 13). A bad offset has been reported by now and counts as
            // 0, 0.
            m.record (new SDA::drawDropShadowFromPath (r.translated (offset.x, offset.y), *path, colour (a[2]), shadowRadius (a[3])));
        }
        else
            m.g.reportArgumentError ("drawDropShadowFromPath", "not a Path object");
    });

    // Goes through record and not addPostAction, so unlike the blurs it asks for no open layer
    // here.
    NORVO_GRAPHICS_METHOD (addDropShadowFromAlpha, 2, m.record (new SDA::addDropShadowFromAlpha (juce::DropShadow (colour (a[0]), shadowRadius (a[1]), {}))));

    NORVO_GRAPHICS_METHOD (drawTriangle, 3, {
        const auto stroke = juce::PathStrokeType (number (a[2]), juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        m.record (new SDA::drawPath (trianglePath (m.area ("drawTriangle", a[0]), number (a[1])), stroke));
    });

    NORVO_GRAPHICS_METHOD (fillTriangle, 2, m.record (new SDA::fillPath (trianglePath (m.area ("fillTriangle", a[0]), number (a[1])))));
    NORVO_GRAPHICS_METHOD (fillPath, 2, m.fillPath (a[0], a[1]));
    NORVO_GRAPHICS_METHOD (drawPath, 3, m.drawPath (a[0], a[1], a[2]));

    // The angle is in radians, as juce::AffineTransform takes it. A bad pivot is reported and
    // becomes 0, 0, so the rotation is then about the origin.
    NORVO_GRAPHICS_METHOD (rotate, 2, {
        const auto pivot = m.point ("rotate", a[1]);
        m.record (new SDA::addTransform (juce::AffineTransform::rotation (sanitised (a[0]), pivot.x, pivot.y)));
    });

    NORVO_GRAPHICS_METHOD (drawFFTSpectrum, 2, {
        if (auto* fft = dynamic_cast<ScriptingObjects::ScriptFFT*> (a[0].getObject()))
        {
            // An FFT object without parameters is drawn with quality 0.
            const auto quality = fft->getParameters() != nullptr ? fft->getParameters()->resamplingQuality : 0;
            m.record (new SDA::drawFFTSpectrum (quality, fft->getSpectrumImage(), m.area ("drawFFTSpectrum", a[1]).toNearestInt()));
        }
    });
    NORVO_GRAPHICS_METHOD (beginLayer, 1, m.g.handler.beginLayer (new DrawActions::ActionLayer ((bool) a[0])));
    // The radius is held to 0 to 100, and a value that is not finite gives 0.
    NORVO_GRAPHICS_METHOD (gaussianBlur, 1, m.addPostAction ("gaussianBlur", "gaussian blur", new SPDA::gaussianBlur (limitedIntFromVar (a[0], 0, 100))));
    NORVO_GRAPHICS_METHOD (boxBlur, 1, m.addPostAction ("boxBlur", "box blur", new SPDA::boxBlur (limitedIntFromVar (a[0], 0, 100))));
    NORVO_GRAPHICS_METHOD (desaturate, 0, m.addPostAction ("desaturate", "desaturating", new SPDA::desaturate()));
    NORVO_GRAPHICS_METHOD (addNoise, 1, m.addNoise (a[0]));
    NORVO_GRAPHICS_METHOD (applyMask, 3, m.applyMask (a[0], a[1], a[2]));

    // A horizontal flip maps x to width - x and a vertical one y to height - y: with a width of
    // 200, x = 30 lands on 170. Only the size enters the transform, so the mirror axis is the
    // middle of an area that starts at 0, 0.
    NORVO_GRAPHICS_METHOD (flip, 2, {
        const auto r = m.intArea ("flip", a[1]).toFloat();
        m.record (new SDA::addTransform ((bool) a[0] ? juce::AffineTransform (-1.0f, 0.0f, r.getWidth(), 0.0f, 1.0f, 0.0f)
                                                     : juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, r.getHeight())));
    });

    NORVO_GRAPHICS_METHOD (applyHSL, 3, m.addPostAction ("applyHSL", "applying HSL", new SPDA::applyHSL (number (a[0]), number (a[1]), number (a[2]))));
    NORVO_GRAPHICS_METHOD (applyGamma, 1, m.addPostAction ("applyGamma", "applying gamma", new SPDA::applyGamma (number (a[0]))));
    NORVO_GRAPHICS_METHOD (applyGradientMap, 2,
                           m.addPostAction ("applyGradientMap", "applyGradientMap", new SPDA::applyGradientMap (colour (a[0]), colour (a[1]))));
    // The sign survives the limit: -40 becomes -16 and 40 becomes 16.
    NORVO_GRAPHICS_METHOD (applySharpness, 1, m.addPostAction ("applySharpness", "applySharpness", new SPDA::applySharpness (limitedIntFromVar (a[0], -maxSharpnessPasses, maxSharpnessPasses))));
    NORVO_GRAPHICS_METHOD (applySepia, 0, m.addPostAction ("applySepia", "applySepia", new SPDA::applySepia()));
    NORVO_GRAPHICS_METHOD (applyVignette, 3,
                           m.addPostAction ("applyVignette", "applyVignette", new SPDA::applyVignette (number (a[0]), number (a[1]), number (a[2]))));

    // Written out because the script receives a value here, while the lambdas made by the macro
    // return an empty var.
    o.addFunction ("applyShader", 2, [] (ApiClass& c, A a) -> juce::var {
        Methods m { self (c) };
        return m.applyShader (a[0], a[1]);
    });

    NORVO_GRAPHICS_METHOD (endLayer, 0, m.g.handler.endLayer());
    NORVO_GRAPHICS_METHOD (beginBlendLayer, 2, m.beginBlendLayer (a[0], a[1]));

    // Answers at once from the name, height and kerning that setFont or setFontWithSpacing stored
    // last, and records nothing. As in setFont, a main controller is asked when there is one and a
    // plain juce::Font otherwise.
    o.addFunction ("getStringWidth", 1, [] (ApiClass& c, A a) -> juce::var {
        auto& g = self (c);
        auto* mc = g.getOwningProcessor() != nullptr ? g.getOwningProcessor()->getMainController() : nullptr;

        if (mc == nullptr)
            return juce::Font (g.currentFontName, g.currentFontHeight, juce::Font::plain).withExtraKerningFactor (g.currentKerning).getStringWidthFloat (a[0].toString());

        return mc->measureStringWidth (a[0].toString(), g.currentFontName, g.currentFontHeight, g.currentKerning);
    });

    NORVO_GRAPHICS_METHOD (drawRepaintMarker, 1, {
        const auto label = a[0].toString();
        m.record (new SDA::drawRepaintMarker (label.isEmpty() ? juce::String ("anonymous repaint") : label));
    });

#undef NORVO_GRAPHICS_METHOD
}

//==============================================================================
GraphicsObject::GraphicsObject (Processor* owner, GraphicsParent* p) : ConstScriptingObject (owner, 0), parent (p)
{
    Methods::registerAll (*this);
}

GraphicsObject::~GraphicsObject()
{
    setParent (nullptr);
}

// Sends the script content a message such as "Knob: g.fillPath(): not a Path object", led by the
// parent's name if there is a parent. A text that is still remembered is not sent again, since a
// paint routine repeats its mistake at every repaint.
void GraphicsObject::reportArgumentError (const char* method, const juce::String& text)
{
    const auto where = readParent ([] (const GraphicsParent* p) { return p != nullptr ? p->getGraphicsParentName() + ": " : juce::String(); });
    const auto message = where + "g." + method + "(): " + text;

    // Bounded, so a routine that fails differently at every repaint cannot grow it for ever.
    constexpr int maxRemembered = 64;

    if (reportedErrors.contains (message))
        return;

    // The oldest text makes room, so an error pushed out by 64 newer ones is reported again when
    // it returns.
    if (reportedErrors.size() >= maxRemembered)
        reportedErrors.remove (0);

    reportedErrors.add (message);

    // Without an owner, or with one that has no scripting content, nothing is shown, but the text
    // has been remembered all the same.
    auto* holder = dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor());

    if (auto* content = holder != nullptr ? dynamic_cast<ScriptingApi::Content*> (holder->getScriptingContent()) : nullptr)
        content->reportScriptError (message);
}
} // namespace norvo::ScriptingObjects
