#include "scripting/content/SVGObject.h"

#include "codec/zstd/ZCompressor.h"
#include "base/Base64Text.h"
#include "base/SvgNumbers.h"
#include "base/TextValidation.h"

namespace norvo::ScriptingObjects
{
SVGObject::SVGObject (ScriptingApi::Content& c, const juce::String& base64Text) : ConstScriptingObject (c.getOwningProcessor(), 0)
{
    juce::MemoryBlock bytes;
    juce::String text;

    if (base64Text.isEmpty())
    {
        c.reportScriptError ("createSVG: the text is empty");
        return;
    }

    if (! Base64Text::decode (base64Text, bytes))
    {
        c.reportScriptError ("createSVG: the text is no base-64 data");
        return;
    }

    if (const auto r = expandDocument (bytes, text); r.failed())
    {
        c.reportScriptError ("createSVG: " + r.getErrorMessage());
        return;
    }

    // The parser makes an element of a truncated document too; its error says it is broken. The
    // check first bounds the depth and the entities, which the parser reads by calling itself.
    juce::String error;
    std::shared_ptr<const juce::XmlElement> xml = parseCheckedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), error);

    if (xml == nullptr || error.isNotEmpty() || ! xml->hasTagNameIgnoringNamespace ("svg"))
    {
        c.reportScriptError (juce::String ("createSVG: the document is no SVG") + (error.isNotEmpty() ? ": " + error : juce::String()));
        return;
    }

    if (const auto why = whySvgCannotBeDrawn (*xml); why.isNotEmpty())
    {
        c.reportScriptError ("createSVG: the document " + why);
        return;
    }

    // Made on the message thread, even when the object is made there: the drawing lives where it
    // is drawn. An object gone by then leaves the queued call the only holder of its drawing.
    juce::MessageManager::callAsync ([d = drawing, xml] {
        if (d.use_count() > 1)
            d->drawable = juce::Drawable::createFromSVG (*xml);
    });
}

SVGObject::~SVGObject()
{
    masterReference.clear();
}

juce::Result SVGObject::expandDocument (const juce::MemoryBlock& compressed, juce::String& text)
{
    // The expander makes room for the size the frame claims; a claim past the limit, or none,
    // is refused before anything is allocated. A frame larger than its claim fails to expand.
    const auto claimed = ZSTD_getFrameContentSize (compressed.getData(), compressed.getSize());

    if (compressed.isEmpty() || claimed == ZSTD_CONTENTSIZE_ERROR || claimed == ZSTD_CONTENTSIZE_UNKNOWN)
        return juce::Result::fail ("the data is no zstd-compressed document");

    if (claimed > maxDocumentSize)
        return juce::Result::fail ("the document is larger than 16 MB");

    juce::String expanded;

    if (zstd::DefaultCompressor().expand (compressed, expanded).failed())
        return juce::Result::fail ("the data is no zstd-compressed document");

    text = expanded;
    return juce::Result::ok();
}
} // namespace norvo::ScriptingObjects
