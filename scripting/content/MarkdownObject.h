#pragma once

#include "engine/resources/SharedPoolBase.h"
#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/graphics/ScriptedDrawActions.h"
#include "norvoscript/ScriptingObject.h"
#include "ui/docs/markdown/MarkdownDrawDocument.h"

namespace norvo::ScriptingObjects
{
/** "MarkdownRenderer": a markdown text an interface script lays out and paints with
    Graphics.drawMarkdownText. Its one draw action is shared with every Graphics object that
    records it; the script methods and the replay take the action's lock, so text, style, area
    and image providers never change while the text draws. */
class MarkdownObject : public ConstScriptingObject,
                       public ScriptMarkdownSource
{
public:
    /** Images the script hands the markdown text: pooled images or filled paths by URL. */
    class ScriptedImageProvider : public MarkdownParser::ImageProvider
    {
    public:
        /** A value that is no array gives a provider without entries. */
        ScriptedImageProvider (ScriptingApi::Content& content, MarkdownParser* parser, const juce::var& entries);

        int getPriority() const override { return 5; }
        juce::Identifier getId() const override { return "ScriptedImageProvider"; }

        /** The first entry for the link's URL that gives an image at the width (narrowed by the
            link's size), scaled down to it; a null image when none does. */
        juce::Image getImage (const DocumentationLink& link, float width) override;

        struct Entry
        {
            virtual ~Entry() = default;
            virtual juce::Image createImage (float width) = 0;
            DocumentationLink link;
        };

    private:
        juce::OwnedArray<Entry> entries;
        const juce::var scriptValue;
    };

    explicit MarkdownObject (ScriptingApi::Content& content);

    juce::Identifier getObjectName() const override { return "MarkdownRenderer"; }
    DrawActions::MarkdownAction* getMarkdownAction() override { return action.get(); }

    void setText (const juce::String& text);
    void setStyleData (const juce::var& styleObject);
    juce::var getStyleData() const;

    /** Stores the area ([x, y, w, h]; anything else is the empty area) and returns the height
        the text needs at its width. */
    float setTextBounds (const juce::var& area);

    /** Replaces every image provider and link resolver by one made from the entries. */
    void setImageProvider (const juce::var& entries);

    /** The factory Content.createMarkdownRenderer calls. */
    static juce::var create (ScriptingApi::Content& content);

private:
    MarkdownRenderer& renderer() const noexcept { return document->getRenderer(); }

    juce::WeakReference<ScriptingApi::Content> content;
    MarkdownDrawDocument* document;
    juce::ReferenceCountedObjectPtr<DrawActions::MarkdownAction> action;
};
} // namespace norvo::ScriptingObjects
