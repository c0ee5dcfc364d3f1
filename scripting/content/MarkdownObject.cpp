/*
 * Lets a script set the text, style, area and images of a markdown document that is painted by a
 * shared draw action. The constructor builds the document, hands it to the action and registers
 * the script methods, which change the renderer under the action's lock. Images come from a
 * provider that turns the script's list into entries, each a pooled image or a filled path, and
 * searches them by URL when the text asks for one. What can be prepared outside the lock, such as
 * fonts and providers, is made before it is taken.
 */
#include "scripting/content/MarkdownObject.h"

#include "engine/core/controller/MainController.h"
#include "scripting/api/ScriptImagePool.h"
#include "scripting/api/WholeWalk.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/graphics/PathObject.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/views/DrawingHelpers.h"

namespace norvo::ScriptingObjects
{
namespace
{
using Provider = MarkdownObject::ScriptedImageProvider;

struct ImageEntry : public Provider::Entry
{
    juce::Image createImage (float) override
    {
        // Without data in the pool entry a null image is returned, which makes getImage go on to
        // the next entry.
        auto* data = image.getData();
        return data != nullptr ? *data : juce::Image();
    }

    ImagePool::ManagedEntryPtr image;
};

struct PathEntry : public Provider::Entry
{
    juce::Image createImage (float width) override
    {
        const auto w = MarkdownParser::ImageProvider::getPictureSide (width);

        if (w <= 0)
            return {};

        juce::Image img (juce::Image::ARGB, w, w, true);
        scalePathToFit (path, {}, { (float) w, (float) w });

        if (! path.isEmpty())
        {
            juce::Graphics g (img);
            g.setColour (colour);
            g.fillPath (path);
        }

        return img;
    }

    juce::Path path;
    juce::Colour colour;
};

juce::Path pathFromVar (Processor* owner, const juce::var& data)
{
    // The script path object reads every form a stored path takes and reports what it cannot.
    PathObject::Ptr reader (new PathObject (owner));
    reader->loadFromData (data);
    return reader->getPath();
}

juce::Font lookUpFont (MainController* mc, const juce::String& name)
{
    return mc != nullptr ? mc->getFontByName (name, 14.0f) : juce::Font (14.0f);
}

MarkdownObject& self (ApiClass& c)
{
    // Unchecked, so it may be used only in functions a MarkdownObject registers on itself.
    return static_cast<MarkdownObject&> (c);
}

using A = const juce::var*;
} // namespace

//==============================================================================
Provider::ScriptedImageProvider (ScriptingApi::Content& content, MarkdownParser* parser, const juce::var& value)
    : ImageProvider (parser), scriptValue (value)
{
    const auto whole = forWholeWalk (value);
    auto* list = whole.getArray();

    if (list == nullptr)
        return;

    for (const auto& item : *list)
    {
        std::unique_ptr<Entry> entry;

        if (item["Type"].toString() == "Path")
        {
            auto p = std::make_unique<PathEntry>();

            if (! item["Data"].isVoid())
                p->path = pathFromVar (content.getProcessor(), item["Data"]);

            p->colour = juce::Colour (item.hasProperty ("Colour") ? getColourValueFromVar (item["Colour"]) : 0xFF888888u);
            entry = std::move (p);
        }
        else
        {
            auto i = std::make_unique<ImageEntry>();
            const auto reference = item["Reference"].toString();

            if (reference.isNotEmpty())
                i->image = ScriptImagePool::load (content.getMainController(), ScriptImagePool::makeReference (content.getMainController(), reference), PoolHelpers::FindOrLoadStrong);

            entry = std::move (i);
        }

        if (const auto url = item["URL"].toString(); url.isNotEmpty())
        {
            auto name = DocumentationLink::sanitizeName (url);

            // The link gets a leading slash if it has none, so a sanitised name "icon" is found as
            // "/icon".
            if (! name.startsWithChar ('/'))
                name = "/" + name;

            entry->link = DocumentationLink ({}, name);
        }

        // The array owns the entry from here on. Its order is that of the script's list, and
        // getImage searches in that order.
        entries.add (entry.release());
    }
}

juce::Image Provider::getImage (const DocumentationLink& link, float width)
{
    for (auto* e : entries)
    {
        if (e->link.url != link.url)
            continue;

        // Copied for each entry, as applyLinkWidth may change it and the next match has to start
        // from the width asked for.
        auto w = width;
        applyLinkWidth (link, w);

        if (w == 0.0f)
            continue;

        if (auto img = scaleToWidth (e->createImage (w), w); img.isValid())
            return img;
    }

    return {};
}

//==============================================================================
MarkdownObject::MarkdownObject (ScriptingApi::Content& c) : ConstScriptingObject (c.getProcessor(), 0), content (&c)
{
    auto* mc = c.getMainController();
    // The measuring function keeps the controller as a plain pointer; without a controller the
    // font measures the text itself.
    auto doc = std::make_unique<MarkdownDrawDocument> ("", [mc] (const juce::Font& f, const juce::String& text) {
        return mc != nullptr ? mc->measureStringWidth (f, text) : f.getStringWidthFloat (text);
    });

    // Read before the move, as the action owns the document from the next line on. The plain
    // pointer is good only as long as the action keeps the document.
    document = doc.get();
    action = new DrawActions::MarkdownAction (std::move (doc));

    addFunction ("setText", 1, [] (ApiClass& o, A a) -> juce::var { self (o).setText (a[0].toString()); return {}; });
    addFunction ("setStyleData", 1, [] (ApiClass& o, A a) -> juce::var { self (o).setStyleData (a[0]); return {}; });
    addFunction ("setTextBounds", 1, [] (ApiClass& o, A a) -> juce::var { return self (o).setTextBounds (a[0]); });
    addFunction ("getStyleData", 0, [] (ApiClass& o, A) -> juce::var { return self (o).getStyleData(); });
    addFunction ("setImageProvider", 1, [] (ApiClass& o, A a) -> juce::var { self (o).setImageProvider (a[0]); return {}; });
}

juce::var MarkdownObject::create (ScriptingApi::Content& c)
{
    return juce::var (static_cast<juce::ReferenceCountedObject*> (new MarkdownObject (c)));
}

void MarkdownObject::setText (const juce::String& text)
{
    const juce::ScopedLock sl (action->getLock());
    renderer().setNewText (text);
}

void MarkdownObject::setStyleData (const juce::var& styleObject)
{
    MarkdownRenderer::StyleData style;
    auto* mc = content != nullptr ? content->getMainController() : nullptr;
    // Fonts are looked up before the lock is taken, so a drawing thread waits only while the
    // finished style is handed over.
    style.fromDynamicObject (styleObject, [mc] (const juce::String& name) { return lookUpFont (mc, name); });

    const juce::ScopedLock sl (action->getLock());
    renderer().setStyleData (style);
}

juce::var MarkdownObject::getStyleData() const
{
    const juce::ScopedLock sl (action->getLock());
    return renderer().getStyleData().toDynamicObject (true);
}

float MarkdownObject::setTextBounds (const juce::var& area)
{
    const auto r = rectangleFromVar (area);

    // The area and the layout for its width change under one hold of the lock, so no replay comes
    // between them.
    const juce::ScopedLock sl (action->getLock());
    action->area = r;
    return renderer().getHeightForWidth (r.getWidth(), false);
}

void MarkdownObject::setImageProvider (const juce::var& entries)
{
    // The content is held weakly and may be gone; the providers in place then stay.
    if (content == nullptr)
        return;

    // Built in full before the lock is taken, as reading the entries may load images from the
    // pool.
    auto provider = std::make_unique<ScriptedImageProvider> (*content, &renderer(), entries);

    const juce::ScopedLock sl (action->getLock());
    // Cleared first, as the new provider would otherwise go with the old ones.
    renderer().clearResolvers();
    renderer().setImageProvider (std::move (provider));
}
} // namespace norvo::ScriptingObjects
