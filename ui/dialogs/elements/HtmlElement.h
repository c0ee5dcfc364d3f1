#pragma once

#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** Turns HTML into a page description: known tags become page types, known attributes become
    properties; the head's style sheets and scripts are gathered on the way. */
class HtmlParser
{
public:
    /** What the head of an html document brings. */
    struct HeadContent
    {
        simple_css::StyleSheet::Collection css;
        juce::var properties { new juce::DynamicObject() };
        juce::String styleCode, scriptCode;
    };

    HtmlParser();

    /** The description of the element, void for a tag the parser does not know. A link names a
        style sheet or script text asset; one that names none contributes nothing. */
    juce::var createJSON (simple_css::StyleSheet::Collection::DataProvider& provider, HeadContent& head, const juce::XmlElement& element) const;

    /** The element's "Code" as HTML: parsed, or the XML reader's error. HTML nested deeper than
        maxNesting elements, or that the check of XML texts from outside refuses (a document type
        among them), is refused before it is read. */
    static juce::Result parse (const juce::String& html, std::unique_ptr<juce::XmlElement>& root);

    static constexpr int maxNesting = 256;

private:
    std::map<juce::String, juce::String> tags;
    std::map<juce::String, juce::Identifier> attributes;
};

/** A part of a page written in HTML ("Code", or a text asset it names), shown as the page its
    conversion describes, with the head's style sheets and scripts applied. */
class HtmlElement : public Dialog::PageBase
{
public:
    HtmlElement (Dialog& dialog, int width, const juce::var& infoObject);
    ~HtmlElement() override;

    void postInit() override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }

    juce::OwnedArray<Dialog::PageBase> createdPages;
};
} // namespace norvo::multipage::factory
