#pragma once

#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/docs/markdown/ViewportWithScrollCallback.h"

namespace norvo
{
/** A picture, loaded through the parser's image providers when its height is first asked for
    a width. Animated pictures ("gif") get a placeholder component with a play sign. */
class MarkdownParser::ImageElement : public MarkdownParser::Element
{
public:
    /** Lies over an animated picture; it plays nothing. */
    class GifPlayer : public juce::Component,
                      public ViewportWithScrollCallback::Listener
    {
    public:
        explicit GifPlayer (ImageElement& e) : element (e) {}

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
        void mouseExit (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::NormalCursor); }
        void mouseDown (const juce::MouseEvent&) override;
        void scrolled (juce::Rectangle<int>) override {}

        ImageElement& element;
    };

    ImageElement (MarkdownParser* p, int line, const juce::String& name, const juce::String& target);
    ~ImageElement() override;

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    float getTopMargin() override { return 30.0f; }
    juce::Component* createComponent (int maxWidth) override;
    void addImageLinks (juce::Array<DocumentationLink>& links) override { links.add (imageURL); }
    juce::String getTextToCopy() const override { return imageName; }
    juce::String generateHtml() const override;

    /** The size written after ':' as a width: a fraction up to 1, or pixels; 2000 is full size.
        False for a text that names no positive size. */
    static bool parseSize (const juce::String& extra, float& width);

    /** Draws the picture at its own size with its top left at the whole pixels of x and y, and
        nothing where it misses the clip: the renderer cannot place a picture far beyond it. */
    static void drawAt (juce::Graphics& g, const juce::Image& image, float x, float y);

    std::unique_ptr<GifPlayer> gifPlayer;
    bool isGif = false;
    juce::Image img;
    float lastWidth = -1.0f;
    juce::String imageName;
    DocumentationLink imageURL;
};
} // namespace norvo
