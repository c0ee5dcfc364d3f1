#pragma once

#include "scripting/api/ScriptedLookAndFeel.h"
#include "ui/css/Collection.h"

namespace norvo::simple_css
{
/** The parsed form of a script look-and-feel object's style sheet: the collection of its text.
    The object replaces it under the write side of its look-and-feel lock; readers use it on the
    message thread under the read side. */
struct ScriptStyleSheet : public ScriptingObjects::ScriptedLookAndFeel::ParsedStyleSheet
{
    explicit ScriptStyleSheet (StyleSheet::Collection c) : collection (std::move (c)) {}

    StyleSheet::Collection collection;

    /** Makes script look-and-feel objects parse their sheets into collections; a syntax error
        is reported with its line and column, and the object keeps its previous sheet. */
    static void install();

    /** The collection of the object's sheet, null while it has none. */
    static StyleSheet::Collection* getCollection (const ScriptingObjects::ScriptedLookAndFeel& laf);
};
} // namespace norvo::simple_css
