/*
 * Runs short scripts that add one floating tile and checks the JSON description the tile keeps for
 * its panel. The tests start from the same script line, append statements, fetch the tile from the
 * processor and read the description back through a second JSON parser. Property setters and
 * setContentData both write into that one description, so the cases mix them and watch which value
 * wins and where its key lands. Further tests watch the property tree for change messages, read
 * copies while another thread writes, and hand over layouts that must be refused.
 */
#include "scripting/content/ScriptFloatingTile.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using Tile = ScriptingApi::Content::ScriptFloatingTile;
using Json = nlohmann::ordered_json;

// Adds two lookups to the pooled fixture, so that a test names neither the component's id nor the
// cast.
class FloatingTileTest : public PooledContentTest
{
protected:
    // The cast gives null for a component of another kind, so the tests assert the pointer before
    // they use it.
    static Tile* tile (JavascriptMidiProcessor& p) { return dynamic_cast<Tile*> (component (p, "Tile")); }

    // The tile's description as another JSON reader sees it, keys in their order.
    static Json description (const Tile& t) { return Json::parse (juce::JSON::toString (t.getContentData(), true).toStdString()); }
};

// The script constant t is the name that later statements use. The closing newline lets a test
// append its own lines directly.
const juce::String tileScript = "const t = Content.addFloatingTile(\"Tile\", 0, 0);\n";

// Counts the changes of one property that reach the listeners of a component's tree.
struct PropertyChangeCounter : public juce::ValueTree::Listener
{
    // JUCE ties a listener to the ValueTree handle it was added to, not to the shared data behind
    // it. The counter therefore registers with its own member, which lives as long as the counter
    // does.
    PropertyChangeCounter (juce::ValueTree t, const juce::Identifier& p) : tree (t), id (p) { tree.addListener (this); }
    ~PropertyChangeCounter() override { tree.removeListener (this); }

    // JUCE calls this after the value has changed, so the new value is what gets stored. Changes
    // of other properties are passed over.
    void valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& changed) override
    {
        if (changed == id)
            values.add (v.getProperty (id).toString());
    }

    juce::ValueTree tree;
    juce::Identifier id;
    // Holds one entry per message in order of arrival, repeats included, so a test can check the
    // number and the sequence at once.
    juce::StringArray values;
};
} // namespace

TEST_F (FloatingTileTest, ANewTileHasItsDefaultsAndNoDescription)
{
    auto& p = addInterface (tileScript);
    auto* t = tile (p);
    ASSERT_NE (t, nullptr);

    EXPECT_EQ ((int) t->getScriptObjectProperty (ContentKeys::width), 200);
    EXPECT_EQ ((int) t->getScriptObjectProperty (ContentKeys::height), 100);
    EXPECT_EQ (t->getScriptObjectProperty (ContentKeys::ContentType).toString(), "Empty");
    EXPECT_EQ (t->getScriptObjectProperty (ContentKeys::Font).toString(), "Default");
    EXPECT_EQ ((double) t->getScriptObjectProperty (ContentKeys::FontSize), 14.0);
    // The Data property reads as an empty JSON object even though the tile has no description yet,
    // which the undefined content data below shows.
    EXPECT_EQ (t->getScriptObjectProperty (ContentKeys::Data).toString(), "{\n}");
    EXPECT_TRUE ((bool) t->getScriptObjectProperty (ContentKeys::updateAfterInit));
    EXPECT_FALSE ((bool) t->getScriptObjectProperty (ContentKeys::saveInPreset));
    EXPECT_TRUE (t->isPropertyDeactivated (ContentKeys::macroControl));
    EXPECT_TRUE (t->getContentData().isUndefined());

    const auto types = t->getOptionsFor (ContentKeys::ContentType);
    // With 23 entries the last index is 22, so the checks on 0, 3 and 22 pin both ends of the
    // list.
    ASSERT_EQ (types.size(), 23);
    EXPECT_EQ (types[0], "Empty");
    EXPECT_EQ (types[3], "Keyboard");
    EXPECT_EQ (types[22], "MatrixPeakMeter");

    const auto fonts = t->getOptionsFor (ContentKeys::Font);
    // The list may hold more fonts than the three named here. The lower bound must hold first,
    // because the next line copies three strings straight from the array's memory.
    ASSERT_GE (fonts.size(), 3);
    EXPECT_EQ (juce::StringArray (fonts.begin(), 3), juce::StringArray ({ "Default", "Oxygen", "Source Code Pro" }));
}

// What the script sets becomes the panel description, keys in the order they were first set.
TEST_F (FloatingTileTest, PropertiesWriteThePanelDescription)
{
    struct Case
    {
        const char* statements;
        const char* expected;
    };

    // The colour 0xFF112233 comes back as the unsigned number 4279312947, and itemColour is stored
    // as itemColour1. Data is merged key by key: a stays 1 while b goes from 2 to 3, and text that
    // is broken or holds no object changes nothing. A ColourData of 5 gives way to an object once
    // a colour is set. In the last case Data decides the type although ContentType is listed after
    // it.
    const Case cases[] = {
        { R"(t.set("ContentType", "Keyboard");)", R"({"Type": "Keyboard"})" },
        { R"(t.set("itemColour", 0xFF112233);)", R"({"ColourData": {"itemColour1": 4279312947}})" },
        { R"(t.setContentData({"Type": "Keyboard", "ColourData": 5}); t.set("bgColour", 0xFF000000);)",
          R"({"Type": "Keyboard", "ColourData": {"bgColour": 4278190080}})" },
        { R"(t.set("Data", "{\"a\": 1, \"b\": 2}"); t.set("Data", "{\"b\": 3}");)", R"({"a": 1, "b": 3})" },
        { R"(t.set("ContentType", "Keyboard"); t.set("Data", "{broken"); t.set("Data", "[1, 2]"); t.set("Data", "5");)",
          R"({"Type": "Keyboard"})" },
        { R"(t.set("ContentType", "Keyboard"); t.set("Data", "{\"Type\": \"Plotter\"}");)", R"({"Type": "Plotter"})" },
        { R"(t.set("Font", "Oxygen"); t.set("FontSize", 18); t.set("ContentType", "Keyboard"); t.set("Font", "Default");)",
          R"({"Font": "Default", "FontSize": 18, "Type": "Keyboard"})" },
        { R"(t.setContentData(5); t.set("textColour", 1);)", R"({"ColourData": {"textColour": 1}})" },
        { R"(Content.setPropertiesFromJSON("Tile", {"Data": "{\"Type\": \"Plotter\"}", "ContentType": "Keyboard"});)",
          R"({"Type": "Plotter"})" },
    };

    for (const auto& c : cases)
    {
        auto& p = addInterface (tileScript + c.statements + "\n");
        auto* t = tile (p);
        ASSERT_NE (t, nullptr) << c.statements;
        // The ordered JSON type compares its keys in sequence, so a right value in the wrong place
        // fails too. Setting Font a second time, for example, must leave it in front of FontSize.
        EXPECT_EQ (description (*t), Json::parse (c.expected)) << c.statements;
    }
}

// A handed-over description is the tile's own copy, and even the same type builds the panel
// again.
TEST_F (FloatingTileTest, SetContentDataKeepsACopyAndAlwaysChangesTheType)
{
    auto& p = addInterface (tileScript + "t.set(\"ContentType\", \"Keyboard\");\n");
    auto* t = tile (p);
    ASSERT_NE (t, nullptr);
    // The counter is attached after the script has run, so the script's own change to Keyboard is
    // not among its values.
    PropertyChangeCounter counter (t->getPropertyTree(), ContentKeys::ContentType);

    auto* o = new juce::DynamicObject();
    // This reference keeps the object alive, which makes the write through the raw pointer after
    // the handover valid.
    const juce::var given (o);
    o->setProperty (ContentKeys::Type, "Keyboard");
    t->setContentData (given);
    // Changes the caller's object after the handover. If the tile shared it, the key would show up
    // in the description below.
    o->setProperty ("later", 1);

    // A ValueTree sends no message when a property is set to the value it already has. The type
    // must pass through the empty text for a second Keyboard to reach the listeners, hence two
    // entries.
    EXPECT_EQ (counter.values, juce::StringArray ({ "", "Keyboard" }));
    EXPECT_EQ (description (*t), Json::parse (R"({"Type": "Keyboard"})"));
}

// The script's thread writes the description while the message thread reads copies of it;
// the last write arrives whole.
TEST_F (FloatingTileTest, CopiesReadWhileAnotherThreadWritesStayWhole)
{
    auto& p = addInterface (tileScript);
    auto* t = tile (p);
    ASSERT_NE (t, nullptr);

    constexpr int numWrites = 300;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 0; i < numWrites; ++i)
        {
            // Both keys carry the same number, so a copy in which they differ would mix two
            // writes.
            t->setScriptObjectPropertyWithChangeMessage (ContentKeys::Data, "{\"n\": " + juce::String (i) + ", \"m\": " + juce::String (i) + "}");
            // A colour goes into the nested ColourData object, so the reader also meets changes
            // below the top level.
            t->setScriptObjectPropertyWithChangeMessage (ContentKeys::itemColour2, i);
        }

        // Set after the last write, so the reading loop overlaps the writes and then ends.
        done = true;
    });

    int torn = 0;

    while (! done)
    {
        const auto copy = t->getContentData();

        // Before the first write the copy is undefined and holds nothing to compare.
        if (copy.isObject() && copy["n"] != copy["m"])
            ++torn;
    }

    // The join comes before the final check, so the description is read when no writer is left. A
    // std::thread destroyed while still joinable would end the program.
    writer.join();
    EXPECT_EQ (torn, 0);
    // The loop counts from 0 to 299, so 299 is the last value in the three places. ColourData
    // stands last because the first Data write came before the first colour.
    EXPECT_EQ (description (*t), Json::parse ("{\"n\": 299, \"m\": 299, \"ColourData\": {\"itemColour2\": 299}}"));
}
} // namespace norvo::test

namespace norvo::test
{
// A layout that holds itself, nests deeper than a layout may or reaches one branch along millions
// of paths is refused with the error, and the tile keeps the description it had.
TEST_F (FloatingTileTest, ALayoutThatHoldsItselfOrNestsTooDeepIsRefused)
{
    struct Case
    {
        const char* what;
        // Script lines that must leave the layout in a variable named o, which the test then hands
        // to the tile.
        const char* layout;
        const char* error;
    };

    // The first two cases close a loop, one through a plain property and one through the Content
    // array. The last one has just 40 levels, well under 512, and few objects, but two references
    // per level double the paths to 2^40. Neither the loop check nor the depth limit stops it, so
    // the number of values is limited as well, to 4194304 or 2^22.
    const Case cases[] = {
        { "an object holding itself", "var o = {\"Type\": \"Keyboard\"};\no.me = o;\n", "Tile: the layout refers to itself" },
        { "a tile among its own content", "var o = {\"Type\": \"HorizontalTile\"};\no.Content = [o];\n", "Tile: the layout refers to itself" },
        { "20,000 levels", "var o = {\"Type\": \"Spacer\"};\nfor (var i = 0; i < 20000; i++) o = {\"Type\": \"VerticalTile\", \"Content\": [o]};\n",
          "Tile: the layout nests deeper than 512 levels" },
        { "a branch reached along 2^40 paths", "var o = {\"Type\": \"Spacer\"};\nfor (var i = 0; i < 40; i++) o = {\"Type\": \"VerticalTile\", \"Content\": [o, o]};\n",
          "Tile: the layout holds more than 4194304 values" },
    };

    for (const auto& c : cases)
    {
        // The type is set before the layout is handed over, so there is an earlier description
        // that a refusal has to leave alone.
        auto& p = addInterface (tileScript + "t.set(\"ContentType\", \"Keyboard\");\n" + c.layout + "t.setContentData(o);\n");
        auto* t = tile (p);
        ASSERT_NE (t, nullptr) << c.what;
        EXPECT_TRUE (consoleShows (c.error)) << c.what;
        EXPECT_EQ (description (*t), Json::parse (R"({"Type": "Keyboard"})")) << c.what;
    }
}
} // namespace norvo::test
