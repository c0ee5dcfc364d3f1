/*
 * Replaces "$name" in texts by values of the dialog state, and holds the invisible page elements
 * that put values there. An Expansion walks a text once, recurses into each inserted value and
 * collects UTF-8 bytes under shared bounds; expandStateVariables() wraps it and logs when a bound
 * was hit. DirectoryScanner sends its "Source" path through the same expansion before it lists the
 * folder, and ClipboardLoader stores a text under a target name, then starts the element of that
 * ID again. Without a state the elements do nothing.
 */
#include "ui/dialogs/core/Constants.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

#include <string>

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
// A value that names itself, directly or through others, stops here.
constexpr int maxExpansionDepth = 8;

// A dot, a dash or a space ends a name: in "$a.wav" the name is "a" and ".wav" stays as text.
bool isNameCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_';
}

// One text's expansion: every level writes into the same bytes and spends the same bounds, so
// values that name each other many times over end at the bounds, not after billions of copies.
struct Expansion
{
    explicit Expansion (const juce::var& v) : values (v) {}

    // Copies runs of plain text and puts the values between them. With a = "x", the text "1$a-2"
    // is written as "1", then "x", then "-2" after the loop.
    void expand (const juce::String& text, int depth)
    {
        auto p = text.getCharPointer();
        auto run = p;

        while (! p.isEmpty() && ! cut)
        {
            const auto dollar = p;

            // A "$" that ends the text stays.
            if (p.getAndAdvance() != '$' || p.isEmpty())
                continue;

            write (run, dollar, depth);
            const auto nameStart = p;

            while (! p.isEmpty() && isNameCharacter (*p))
                ++p;

            run = p;

            // A "$" with no name behind it is dropped, as run already starts after it: "5$ off"
            // becomes "5 off", and in "$$a" the second "$" starts the name.
            if (p == nameStart || cut)
                continue;

            // Counted before the lookup, so missing and empty names use up the bound too: 65536
            // lookups pass and the next one cuts.
            if (--namesLeft < 0)
            {
                cut = true;
                break;
            }

            if (const auto value = values.getProperty (juce::Identifier (nameStart, p), {}).toString(); value.isNotEmpty())
            {
                // Depth 8 is the last to look names up, and what it finds goes in unexpanded. With
                // a = "x$a", the text "$a" ends as nine "x" followed by a literal "$a".
                if (depth < maxExpansionDepth)
                    expand (value, depth + 1);
                else
                    write (value.getCharPointer(), value.getCharPointer().findTerminatingNull(), depth + 1);
            }
        }

        write (run, p, depth);
    }

    // The caller's own text is never cut; what the values bring in is.
    void write (juce::String::CharPointerType start, juce::String::CharPointerType end, int depth)
    {
        const auto numBytes = (size_t) (end.getAddress() - start.getAddress());

        if (cut || numBytes == 0)
            return;

        if (depth > 0)
        {
            // A piece that doesn't fit is dropped whole, so no UTF-8 character is split. From then
            // on nothing is written at any depth, which leaves out the rest of the caller's text
            // too.
            if (numBytes > bytesLeft)
            {
                cut = true;
                return;
            }

            bytesLeft -= numBytes;
        }

        bytes.append (start.getAddress(), numBytes);
    }

    // Held by reference: the var given to the constructor must outlive the expansion.
    const juce::var& values;
    std::string bytes;
    size_t bytesLeft = (size_t) maxExpandedBytes;
    int namesLeft = maxExpandedNames;
    bool cut = false;
};
} // namespace

juce::String expandStateVariables (const juce::String& text, State& state)
{
    return text.containsChar ('$') ? expandStateVariables (text, state.getGlobalState(), state) : text;
}

juce::String expandStateVariables (const juce::String& text, const juce::var& values, State& state)
{
    if (! text.containsChar ('$'))
        return text;

    Expansion expansion (values);
    expansion.expand (text, 0);

    if (expansion.cut)
        state.logMessage (ProgressMessage, "ERROR: \"" + text.substring (0, 40) + "\" expands past " + juce::String (maxExpandedBytes) + " bytes or "
                                               + juce::String (maxExpandedNames) + " names of values: the rest is left out");

    return juce::String::fromUTF8 (expansion.bytes.data(), (int) expansion.bytes.size());
}

//==============================================================================
Constants::Constants (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description)
{
    setSize (width, 0);
}

void Constants::paint (juce::Graphics& g)
{
    drawPlaceholder (*this, g, "Constants: " + getDescription());
}

void Constants::setConstant (const juce::Identifier& name, const juce::var& value)
{
    auto* s = rootDialog.getState();

    if (s == nullptr)
        return;

    s->logMessage (ValueChange, "Load constant " + name.toString() + " = " + juce::JSON::toString (value, true, 15));

    s->writeValue (s->getGlobalState(), name, value);
}

//==============================================================================
void DirectoryScanner::loadConstants()
{
    auto* s = rootDialog.getState();

    if (s == nullptr)
        return;

    const auto path = expandStateVariables (infoObject.getProperty (D::Source, {}).toString(), *s);
    juce::Array<juce::var> list;

    // A path that fails this test, an empty one included, still reaches writeState() below, with
    // an empty list.
    if (path.startsWith ("~") || path.startsWith ("/"))
    {
        auto wildcard = infoObject.getProperty (D::Wildcard, {}).toString();

        if (wildcard.isEmpty())
            wildcard = "*";

        const bool folders = (bool) infoObject.getProperty (D::Directory, false);
        const bool relative = (bool) infoObject.getProperty (D::RelativePath, false);
        const auto what = (folders ? juce::File::findDirectories : juce::File::findFiles) | juce::File::ignoreHiddenFiles;

        auto entries = juce::File (path).findChildFiles (what, false, wildcard);
        std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });

        // The search above doesn't descend into subfolders, so the bare name is enough to tell the
        // entries apart.
        for (const auto& f : entries)
            list.add (relative ? f.getFileName() : f.getFullPathName());
    }

    writeState (list);
}

//==============================================================================
juce::String ClipboardLoader::getDescription() const
{
    return "loadClipboard(" + infoObject.getProperty (D::Target, {}).toString() + ")";
}

juce::Result ClipboardLoader::onAction()
{
    const auto target = infoObject.getProperty (D::Target, {}).toString();
    auto* s = rootDialog.getState();

    if (target.isEmpty() || s == nullptr)
        return juce::Result::ok();

    // A clipboard set on the state takes the place of the system's.
    const auto text = s->clipboard != nullptr ? s->clipboard->getText() : juce::SystemClipboard::getTextFromClipboard();

    // Straight into the values: neither logged nor undoable.
    s->writeValue (s->getGlobalState(), juce::Identifier (target), text);

    // The loader itself may carry the target's ID: starting it again would load again for ever.
    if (auto* page = rootDialog.findPageBaseForID (target); page != nullptr && page != this)
        page->postInit();

    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
