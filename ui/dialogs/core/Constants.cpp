#include "ui/dialogs/core/Constants.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
// A value that names itself, directly or through others, stops here.
constexpr int maxExpansionDepth = 8;

bool isNameCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_';
}

juce::String expand (const juce::String& text, const juce::var& values, int depth)
{
    if (! text.containsChar ('$'))
        return text;

    juce::String result;
    const int length = text.length();
    int i = 0;

    while (i < length - 1)
    {
        const auto c = text[i];

        if (c != '$')
        {
            result << juce::String::charToString (c);
            ++i;
            continue;
        }

        int end = i + 1;

        while (end < length && isNameCharacter (text[end]))
            ++end;

        if (const auto name = text.substring (i + 1, end); name.isNotEmpty())
        {
            const auto value = values.getProperty (juce::Identifier (name), {}).toString();

            if (value.isNotEmpty())
                result << (depth < maxExpansionDepth ? expand (value, values, depth + 1) : value);
        }

        i = end;
    }

    if (i == length - 1)
        result << juce::String::charToString (text[length - 1]);

    return result;
}
} // namespace

juce::String expandStateVariables (const juce::String& text, State& state)
{
    return expand (text, state.getGlobalState(), 0);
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

    if (auto* o = s->getGlobalState().getDynamicObject())
        o->setProperty (name, value);
}

//==============================================================================
void DirectoryScanner::loadConstants()
{
    auto* s = rootDialog.getState();

    if (s == nullptr)
        return;

    const auto path = expandStateVariables (infoObject.getProperty (D::Source, {}).toString(), *s);
    juce::Array<juce::var> list;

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

    const auto text = s->clipboard != nullptr ? s->clipboard->getText() : juce::SystemClipboard::getTextFromClipboard();

    // Straight into the values: neither logged nor undoable.
    if (auto* o = s->getGlobalState().getDynamicObject())
        o->setProperty (juce::Identifier (target), text);

    // The loader itself may carry the target's ID: starting it again would load again for ever.
    if (auto* page = rootDialog.findPageBaseForID (target); page != nullptr && page != this)
        page->postInit();

    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
