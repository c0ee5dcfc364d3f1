/*
 * Connects script look-and-feel objects to the CSS parser: install() supplies the parse function,
 * getCollection() reads its product back.
 */
#include "scripting/content/laf/ScriptStyleSheet.h"

#include "ui/css/Parser.h"

namespace norvo::simple_css
{
void ScriptStyleSheet::install()
{
    ScriptingObjects::ScriptedLookAndFeel::setStyleSheetParser ([] (const juce::String& code, juce::Result& result) {
        auto outcome = Parser::parseToCollection (code);
        // An object is returned even when parsing failed, so only result tells the caller.
        result = outcome.result;
        return std::unique_ptr<ScriptingObjects::ScriptedLookAndFeel::ParsedStyleSheet> (new ScriptStyleSheet (std::move (outcome.collection)));
    });
}

StyleSheet::Collection* ScriptStyleSheet::getCollection (const ScriptingObjects::ScriptedLookAndFeel& laf)
{
    // Null also when the parsed sheet is of another type.
    auto* parsed = dynamic_cast<ScriptStyleSheet*> (laf.getParsedStyleSheet());
    return parsed != nullptr ? &parsed->collection : nullptr;
}
} // namespace norvo::simple_css
