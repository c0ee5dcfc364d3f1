#pragma once

#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/graphics/ScriptedDrawActions.h"
#include "norvoscript/ScriptingObject.h"

#include <memory>

namespace norvo::ScriptingObjects
{
/** "SVG": a vector drawing an interface script paints with Graphics.drawSVG. It is made from the
    MemoryBlock base-64 form of a zstd-compressed SVG document, decoded and read at once; its
    drawing is made later on the message thread, which is also where it is drawn. */
class SVGObject : public ConstScriptingObject,
                  public ScriptSvgSource
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SVGObject>;

    /** A text that does not decode, does not expand, expands past maxDocumentSize or holds no SVG
        document is reported once and gives no drawable. */
    SVGObject (ScriptingApi::Content& content, const juce::String& base64Text);
    ~SVGObject() override;

    juce::Identifier getObjectName() const override { return "SVG"; }
    juce::String getDebugValue() const override { return "SVG"; }

    juce::Drawable* getDrawable() override { return drawing->drawable.get(); }
    juce::Rectangle<float> getFittedArea() const override { return lastBounds; }
    void setFittedArea (juce::Rectangle<float> area) override { lastBounds = area; }

    /** Expanding stops beyond this: a small text could otherwise expand without bound. */
    static constexpr size_t maxDocumentSize = 16 * 1024 * 1024;

    /** Expands a zstd frame into text, at most maxDocumentSize bytes of it. */
    static juce::Result expandDocument (const juce::MemoryBlock& compressed, juce::String& text);

private:
    // What the message thread fills in. The queued call holds it as well: the object's last
    // reference may go on the scripting thread while that call runs.
    struct Drawing
    {
        std::unique_ptr<juce::Drawable> drawable;
    };

    juce::Rectangle<float> lastBounds;
    const std::shared_ptr<Drawing> drawing = std::make_shared<Drawing>();

    JUCE_DECLARE_WEAK_REFERENCEABLE (SVGObject)
};
} // namespace norvo::ScriptingObjects
