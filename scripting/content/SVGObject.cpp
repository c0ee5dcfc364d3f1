#include "scripting/content/SVGObject.h"

#include "codec/zstd/ZCompressor.h"
#include "base/Base64Text.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo::ScriptingObjects
{
SVGObject::SVGObject (ScriptingApi::Content& c, const juce::String& base64Text) : ConstScriptingObject (c.getOwningProcessor(), 0), content (&c)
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

    // Parsed on the message thread, even when made there: the drawing lives where it is drawn.
    juce::MessageManager::callAsync (SafeAsyncCall::SafeAsyncCaller<SVGObject> {
        juce::WeakReference<SVGObject> (this), [text] (SVGObject& o) { o.parseDocument (text); } });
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

void SVGObject::parseDocument (const juce::String& text)
{
    // The parser makes an element of a truncated document too; its error says it is broken.
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty() || ! xml->hasTagNameIgnoringNamespace ("svg"))
    {
        if (auto* c = content.get())
            c->reportScriptError ("createSVG: the document is no SVG");

        return;
    }

    drawable = juce::Drawable::createFromSVG (*xml);
}
} // namespace norvo::ScriptingObjects
