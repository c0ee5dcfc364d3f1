// The code editor's line layout of a 5,000-line document at 800 px with wrapping on, all of it and
// after one edit, against juce::CodeEditorComponent taking the same edit; and the markdown
// preview syncer's render of a 200 KB page.
#include "ui/docs/editor/MarkdownPreviewSyncer.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int numLines = 5000;
constexpr int wrapWidth = 800;

// Every line whose index divides by 7 is a long comment, which makes 715 of the 5,000 lines. The
// lines are joined without a final newline, so no empty line is added.
juce::String codeText()
{
    juce::StringArray lines;

    for (int i = 0; i < numLines; ++i)
    {
        if (i % 7 == 0)
            lines.add ("    // A comment that explains at length why line " + juce::String (i)
                       + " does what it does, so long that it wraps at least once at the editor's width of eight hundred pixels.");
        else
            lines.add ("    var value" + juce::String (i) + " = Engine.getSampleRate() * " + juce::String (i % 13) + ";");
    }

    return lines.joinIntoString ("\n");
}

// Types a character at the middle line or takes it away again, so that every step is one edit.
void editMiddleLine (juce::CodeDocument& code, int step)
{
    const auto at = juce::CodeDocument::Position (code, numLines / 2, 4).getPosition();

    // Even steps insert and odd steps delete that same character, so the document is never more
    // than one character longer than at the start. Callers must begin at 0 and count up by one,
    // otherwise a delete would take the "v" of "var".
    if ((step & 1) == 0)
        code.insertText (at, "x");
    else
        code.deleteSection (at, at + 1);
}

juce::Font editorFont()
{
    return norvo::ToolkitFonts::code (15.0f);
}

void CodeEditorLayoutOf5000LinesWrapped (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::CodeDocument code;
    code.replaceAllContent (codeText());
    // Built on the juce::CodeDocument, which is declared earlier and so outlives it.
    mcl::TextDocument doc (code);
    doc.setMaxLineWidth (wrapWidth);
    const auto font = editorFont();

    for (auto _ : state)
    {
        // Setting the font inside the loop is what asks for the full layout again. The query after
        // it uses 5,000, one past the last zero-based line.
        doc.setFont (font);
        benchmark::DoNotOptimize (doc.getRowPosition (numLines));
    }

    state.counters["lines"] = numLines;
}

void CodeEditorLayoutAfterOneEdit (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::CodeDocument code;
    code.replaceAllContent (codeText());
    mcl::TextDocument doc (code);
    doc.setMaxLineWidth (wrapWidth);
    int i = 0;

    for (auto _ : state)
    {
        // The edit is made in the juce::CodeDocument and not through doc, so the measured time
        // includes doc picking up the change.
        editMiddleLine (code, i++);
        benchmark::DoNotOptimize (doc.getRowPosition (numLines));
    }
}

void JuceCodeEditorComponentAfterOneEdit (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::CodeDocument code;
    code.replaceAllContent (codeText());
    // With no tokeniser the component treats the text as plain, so no syntax colouring is timed.
    juce::CodeEditorComponent editor (code, nullptr);
    editor.setFont (editorFont());
    editor.setSize (wrapWidth, 600);
    int i = 0;

    for (auto _ : state)
    {
        editMiddleLine (code, i++);
        benchmark::DoNotOptimize (editor.getNumLinesOnScreen());
    }
}

// Supplies the preview with the default link resolver and nothing else: no item generators, and
// invalid files in place of folders.
struct EmptyHolder : public norvo::MarkdownDatabaseHolder
{
    void addResolversTo (ContentProcessor& p) override { p.addLinkResolver (p.createDefaultLinkResolver()); }
    void addItemGenerators() override {}
    juce::File getCachedDocumentationFolder() const override { return {}; }
    juce::File getDocumentationRootFolder() const override { return {}; }
};

juce::String pageOf200KB()
{
    juce::String text;

    // The length ends the loop, not the section count. The last section is always completed, so
    // the page comes out slightly over 204,800 characters.
    for (int i = 0; text.length() < 200 * 1024; ++i)
    {
        text << "## Section " << i << "\n\nA paragraph with **bold** text, `code` and a [link](/guide/setup) that runs on for a while so that "
             << "it wraps over a few lines of the page.\n\n- one point\n- another point\n\n```javascript\nvar x = " << i << ";\n```\n\n";
    }

    return text;
}

void MarkdownSyncerRenderOf200KBPage (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    EmptyHolder holder;
    juce::Component host;
    norvo::MarkdownPreview preview (holder);
    mcl::FullEditor editor;
    host.setSize (1200, 800);
    host.addAndMakeVisible (preview);
    host.addAndMakeVisible (editor);
    preview.setBounds (0, 0, 800, 800);
    editor.setBounds (800, 0, 400, 800);
    // The host becomes a real window here, so the preview and the editor are showing while the
    // syncer renders.
    host.addToDesktop (0);
    host.setVisible (true);

    const auto page = pageOf200KB();
    editor.codeDocument.replaceAllContent (page);
    mcl::MarkdownPreviewSyncer syncer (preview, editor);

    for (auto _ : state)
    {
        syncer.renderNow();
        benchmark::DoNotOptimize (preview.renderer.getTotalHeight());
    }

    // Reports the true size, since the page overshoots its target a little.
    state.counters["bytes"] = (double) page.getNumBytesAsUTF8();
    host.removeFromDesktop();
}
} // namespace

BENCHMARK (CodeEditorLayoutOf5000LinesWrapped)->Unit (benchmark::kMillisecond);
BENCHMARK (CodeEditorLayoutAfterOneEdit)->Unit (benchmark::kMillisecond);
BENCHMARK (JuceCodeEditorComponentAfterOneEdit)->Unit (benchmark::kMillisecond);
BENCHMARK (MarkdownSyncerRenderOf200KBPage)->Unit (benchmark::kMillisecond);
