/*
 * Shows a page's code in a read-only editor, coloured by a tokeniser chosen from the block's
 * language. Long code starts collapsed to two lines under an overlay with a button. The height and
 * the visibility of the overlay both follow isCollapsed, so a click changes that state and then
 * has the parser lay out its elements again. The snapshot variant hides all this and paints a
 * picture named by the code's JSON, loaded when its height is asked for.
 */
#include "ui/docs/markdown/MarkdownCodeComponent.h"

#include "engine/core/controller/WorkerMessageLock.h"

#include "base/CheckedJson.h"
#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/toolkit/JavascriptTokeniser.h"

namespace norvo
{
int MarkdownParser::SnippetTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    // nextChar consumes the character, so each call moves on and the editor cannot stall. From a
    // '{' the rest of the line is one content token.
    if (source.nextChar() != '{')
        return normal;

    source.skipToEndOfLine();
    return content;
}

juce::CodeEditorComponent::ColourScheme MarkdownParser::SnippetTokeniser::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme s;
    // The editor looks colours up by token number, so the entries have to stay in the order of the
    // numbers readNextToken returns.
    s.set ("normal", juce::Colour (0xFFAAAAAA));
    s.set ("content", juce::Colour (0xFF555555));
    return s;
}

namespace
{
std::unique_ptr<juce::CodeTokeniser> createTokeniser (int language)
{
    using C = MarkdownParser::CodeBlock;

    switch (language)
    {
        case C::Cpp: return std::make_unique<juce::CPlusPlusCodeTokeniser>();
        case C::Javascript:
        case C::JavascriptMarked:
        case C::JavascriptDoubleMarked:
        case C::FloatingTile:
        case C::ScriptContent: return std::make_unique<JavascriptTokeniser>();
        case C::Xml: return std::make_unique<juce::XmlTokeniser>();
        case C::Snippet: return std::make_unique<MarkdownParser::SnippetTokeniser>();
        // Without a tokeniser the editor draws everything in the default text colour.
        default: return nullptr;
    }
}

juce::CodeEditorComponent::ColourScheme cppScheme()
{
    juce::CodeEditorComponent::ColourScheme s;
    // The order matches the token numbers of JUCE's C++ tokeniser; moving an entry would shift the
    // colours.
    const std::pair<const char*, juce::uint32> entries[] = { { "Error", 0xFFBB3333 }, { "Comment", 0xFF77CC77 }, { "Keyword", 0xFFBBBBFF }, { "Operator", 0xFFCCCCCC }, { "Identifier", 0xFFDDDDFF }, { "Integer", 0xFFDDAADD }, { "Float", 0xFFEEAA00 }, { "String", 0xFFDDAAAA }, { "Bracket", 0xFFFFFFFF }, { "Punctuation", 0xFFCCCCCC }, { "Preprocessor Text", 0xFFCC7777 } };

    for (const auto& [name, colour] : entries)
        s.set (name, juce::Colour (colour));

    return s;
}
} // namespace

MarkdownCodeComponentBase::MarkdownCodeComponentBase (int lang, const juce::String& code, MarkdownParser* p, float size)
    : language (lang), parser (p), fontSize (size), tokeniser (createTokeniser (lang))
{
    document.replaceAllContent (code);

    const norvo::WorkerMessageLock lock;
    // The editor refers to the document and the tokeniser without owning them, so both must
    // outlive it.
    editor = std::make_unique<juce::CodeEditorComponent> (document, tokeniser.get());

    // Other languages keep the scheme that the editor takes from their tokeniser.
    if (language == MarkdownParser::CodeBlock::Cpp)
        editor->setColourScheme (cppScheme());

    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xFF262626));
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xFFCCCCCC));
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xFFCCCCCC));
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xFF363636));
    editor->setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xFF666666));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xFFDDDDDD));
    editor->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3DFFFFFF));
    editor->setFont (MarkdownParser::getCodeFont (fontSize));
    editor->setReadOnly (true);
    editor->setLineNumbersShown (true);

    // Children added later lie on top: the overlay covers the editor and the button covers the
    // overlay.
    addAndMakeVisible (*editor);
    addAndMakeVisible (overlay);

    expandButton = std::make_unique<juce::TextButton> ("Expand this code");
    addAndMakeVisible (*expandButton);
    expandButton->setLookAndFeel (&buttonLookAndFeel);
    expandButton->addListener (this);
}

MarkdownCodeComponentBase::~MarkdownCodeComponentBase()
{
    // A look and feel must not be destroyed while a component still uses it.
    expandButton->setLookAndFeel (nullptr);
}

bool MarkdownCodeComponentBase::isCollapsed() const
{
    // Code with exactly maxCollapsedLines lines is shown in full.
    return ! expanded && document.getNumLines() > maxCollapsedLines;
}

int MarkdownCodeComponentBase::getPreferredHeight() const
{
    // Long code at a large font would be taller than an int of pixels, and the code view sums
    // its line heights in an int.
    const auto l = (juce::int64) editor->getLineHeight();
    // With a line height of 20, ten lines shown in full need 20 * 12 = 240 pixels; collapsed code
    // needs 40.
    const auto h = isCollapsed() ? 2 * l : l * (document.getNumLines() + 2);
    return (int) juce::jmin (h, (juce::int64) maxViewHeight);
}

juce::String MarkdownCodeComponentBase::generateHtml() const
{
    // Taken from the document, so collapsed code is exported in full.
    return MarkdownParser::CodeBlock::createCodeHtml (language, document.getAllContent());
}

juce::Rectangle<float> MarkdownCodeComponentBase::getTextBounds (juce::Range<int> characters)
{
    juce::RectangleList<float> boxes;
    // The range is clamped to the text, and an empty one gives an empty rectangle. A range over
    // several lines gives the one box around all its characters.
    const auto end = juce::jmin (characters.getEnd(), document.getNumCharacters());

    for (int i = juce::jmax (0, characters.getStart()); i < end; ++i)
        boxes.addWithoutMerging (editor->getCharacterBounds (juce::CodeDocument::Position (document, i)).toFloat());

    boxes.consolidate();
    return boxes.getBounds();
}

void MarkdownCodeComponentBase::resized()
{
    editor->setBounds (getLocalBounds());
    // Character bounds depend on the scroll position, so the first line has to be in view before
    // the gutter is measured.
    editor->scrollToLine (0);

    // The first character of the first line starts where the line-number gutter ends.
    const auto firstChar = editor->getCharacterBounds (juce::CodeDocument::Position (document, 0, 0));
    // Clamped so that the overlay's width cannot become negative in a very narrow component.
    const auto gutter = juce::jlimit (0, getWidth(), firstChar.getX());
    const auto collapsed = isCollapsed();
    overlay.setVisible (collapsed);
    expandButton->setVisible (collapsed);

    if (collapsed)
    {
        const auto l = editor->getLineHeight();
        overlay.setBounds (gutter, 0, getWidth() - gutter, getHeight());
        // Centred in the text area: at a width of 530 and a gutter of 40, x is 40 + (490 - 130) /
        // 2 = 220.
        expandButton->setBounds (gutter + (getWidth() - gutter - 130) / 2, (getHeight() - l) / 2, 130, l);
    }
}

void MarkdownCodeComponentBase::buttonClicked (juce::Button* b)
{
    if (b != expandButton.get())
        return;

    expanded = true;

    // The new height takes effect through the parser's layout; without a parser the component
    // keeps its size.
    if (parser != nullptr)
        parser->elementSizesChanged();
}

//==============================================================================
SnapshotMarkdownCodeComponent::SnapshotMarkdownCodeComponent (int lang, const juce::String& code, MarkdownParser* p, float size)
    : MarkdownCodeComponentBase (lang, code, p, size), imageLink (getSnapshotLink (code))
{
}

DocumentationLink SnapshotMarkdownCodeComponent::getSnapshotLink (const juce::String& code)
{
    // A page's block is outside text: one that does not read names no picture.
    juce::var parsed;
    juce::String error;
    parseCheckedJson (code, parsed, error);
    // A value that is not an object, or has no "Type", gives an empty text and so an invalid link,
    // which the other methods test for.
    const auto type = parsed.getProperty ("Type", {}).toString();

    if (type.isEmpty())
        return {};

    return DocumentationLink ({}, "/images/floating-tile_" + type + ".png");
}

int SnapshotMarkdownCodeComponent::getPreferredHeight() const
{
    // Loaded at the first request and kept; while no valid picture comes back, each call asks the
    // parser again.
    if (! image.isValid() && imageLink.isValid() && parser != nullptr)
        image = parser->getImage (imageLink, 800.0f);

    return image.isValid() ? juce::jmax (minHeight, image.getHeight()) : minHeight;
}

void SnapshotMarkdownCodeComponent::addImageLinks (juce::Array<DocumentationLink>& links)
{
    if (imageLink.isValid())
        links.add (imageLink);
}

// Draws nothing until getPreferredHeight has fetched the picture.
void SnapshotMarkdownCodeComponent::paint (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

void SnapshotMarkdownCodeComponent::resized()
{
    // The picture stands for the code: no view, overlay or button.
    for (auto* c : getChildren())
        c->setVisible (false);
}
} // namespace norvo
