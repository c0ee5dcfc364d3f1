#pragma once

#include "ui/dialogs/core/ApiObject.h"

namespace norvo::multipage
{
/** The script's handle of one dialog element: its description (shared with the pages that show
    it), with properties for the text, id, value, inline style and HTML content, listeners,
    children, HTML-named attributes and a refresh. It never holds a page: what it changes on
    screen it changes through updateWithLambda, in every dialog of the state. */
class Element : public ApiObject
{
public:
    /** The element's "Style" as one property per CSS property; written back, and the pages
        re-styled, when the last reference to it goes. */
    class StyleObject : public ApiObject
    {
    public:
        StyleObject (State& state, Element& element);
        ~StyleObject() override;

        void setProperty (const juce::Identifier& name, const juce::var& newValue) override;

        /** The properties as "name:value;" without spaces, in their order. */
        juce::String toStyleText();

        /** Writes the text into the element's "Style" and re-styles its pages. */
        void update();

    private:
        juce::WeakReference<Element> element;
        bool modified = false;
    };

    Element (State& state, const juce::var& infoObject);
    ~Element() override;

    void setProperty (const juce::Identifier& name, const juce::var& newValue) override;

    /** Writes the description, not the script properties; a part that holds itself is left
        out. */
    void writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override;

    /** The JSON key an HTML attribute name stands for; throws "Unknown attribute " + name. */
    static juce::Identifier getKeyForAttribute (const juce::String& attributeName);

    /** A description made from HTML (one element, its attributes and children), with a
        style-sheet collection of its own that is dropped. */
    static juce::var convertHtml (const juce::XmlElement& element);

    const juce::var infoObject;

private:
    void rebuildChildren() const;
    void updateElement() const;

    bool modified = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Element)
};
} // namespace norvo::multipage
