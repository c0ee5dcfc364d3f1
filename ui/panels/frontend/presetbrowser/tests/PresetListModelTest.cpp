/*
 * Checks which files the preset column lists: by search text, by tags and by required expansions,
 * and which key a favourite gets. Most tests write presets into a temporary root, then drive a
 * whole browser or a model on its own and compare paths relative to that root. The listing is
 * brought up to date through the model's row count, so it is asked for before the files are read.
 * The expansion filter and the favourite keys are called directly.
 */
#include "ui/panels/frontend/presetbrowser/tests/PresetBrowserTestSupport.h"

#include "engine/resources/PresetFileHelpers.h"

namespace norvo::test
{
namespace
{
using Model = PresetBrowserColumn::ColumnListModel;

juce::StringArray listedBelow (Model& model, const juce::File& root)
{
    // Called for its effect: it makes the model refresh its listing, which getListedFiles() then
    // returns.
    model.getNumRows();
    juce::StringArray paths;

    for (const auto& f : model.getListedFiles())
        paths.add (f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));

    return paths;
}

class PresetListModelTest : public PresetBrowserTest
{
protected:
    Model& presetModel() { return browser->getColumn (PresetBrowserColumn::presetColumn)->getModel(); }

    // Sent synchronously, so the search has taken effect when this returns.
    void search (const juce::String& text) { browser->getSearchBar().getLabel().setText (text, juce::sendNotificationSync); }
};
} // namespace

// A search matches the path below the root, case-insensitively and as one piece, sorted by path;
// only listed presets come out, and a folder starting with a dot is a bank like any other.
TEST_F (PresetListModelTest, SearchMatchesBelowTheRootAndListsOnlyVisiblePresetsSortedByPath)
{
    // Matches through its folder alone; the file name does not hold the text.
    writePreset ("Drums/Kits/Acoustic.preset");
    writePreset ("Bass/DRUMS and bass/Sub.preset");
    writePreset ("Bass/Deep/drumsy Wobble.preset");
    writePreset ("Bass/Deep/Plain.preset");
    // These three hold the text but must not be listed: a hidden file, an extension in capitals
    // and another file type.
    writePreset ("Bass/Deep/.drums hidden.preset");
    writePreset ("Bass/Deep/Loud drums.PRESET");
    writePreset ("Bass/Deep/drums.txt");
    writePreset (".Private/Stuff/Drums Only.preset");

    makeBrowser();

    // The first case also fixes an order that ignores case: "Deep" comes before "DRUMS and bass",
    // while by character code the capital R would come first. "deep/p" matches across a separator,
    // so the text is compared with the whole relative path and not name by name.
    const struct
    {
        const char* text;
        juce::StringArray expected;
    } cases[] = {
        { "drums",
          { ".Private/Stuff/Drums Only.preset", "Bass/Deep/drumsy Wobble.preset", "Bass/DRUMS and bass/Sub.preset",
            "Drums/Kits/Acoustic.preset" } },
        { "drums and", { "Bass/DRUMS and bass/Sub.preset" } },
        { "deep/p", { "Bass/Deep/Plain.preset" } },
        { "nothing like it", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        search (c.text);
        EXPECT_EQ (listedBelow (presetModel(), root), c.expected);
        // Read after the listing above, which sets it.
        EXPECT_EQ (presetModel().lastListingEmpty, c.expected.isEmpty());
        EXPECT_EQ (browser->getSearchWildcard(), "*" + juce::String (c.text) + "*");
    }

    // The dot-folder is a bank; a hidden preset file is never a row.
    search ({});
    // With the search cleared the browser leaves the flat list, and the bank column shows the
    // folders directly below the root.
    EXPECT_EQ (listedBelow (browser->getColumn (PresetBrowserColumn::bankColumn)->getModel(), root),
               juce::StringArray ({ ".Private", "Bass", "Drums" }));
    EXPECT_FALSE (browser->isFlatListMode());
    EXPECT_EQ (browser->getSearchWildcard(), "*");
}

// A root whose own path holds the search text lists only what matches below it.
TEST_F (PresetListModelTest, ASearchTextInTheRootsPathMatchesNothingByItself)
{
    const auto drumsRoot = home.folder.getChildFile ("My Drums Library");
    for (const auto* name : { "Keys/Soft/Felt.preset", "Keys/Hard/Drums Kit.preset" })
    {
        const auto f = drumsRoot.getChildFile (name);
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("<Preset/>"));
    }

    // A model without a browser or listener, so the filter text is set directly and no search bar
    // takes part.
    Model model (nullptr, PresetBrowserColumn::presetColumn, nullptr, drumsRoot);
    model.filterText = "drums";
    EXPECT_EQ (listedBelow (model, drumsRoot), juce::StringArray ({ "Keys/Hard/Drums Kit.preset" }));

    // Occurs only in the name of the root, so nothing below it matches.
    model.filterText = "library";
    EXPECT_TRUE (listedBelow (model, drumsRoot).isEmpty());
    EXPECT_TRUE (model.lastListingEmpty);
}

// Selected tags must all be held; the tag database follows the browser's root.
TEST_F (PresetListModelTest, EveryRequiredTagMustBeHeld)
{
    // Set before the browser is made, whose tag list then shows these three.
    mc->handler->setPresetTags ({ "Pad", "Warm", "Dark" });
    writePreset ("B/C/PadOnly.preset", 0, "Pad");
    writePreset ("B/C/PadWarmDark.preset", 0, "Pad;Warm;Dark");
    writePreset ("B/C/WarmPad.preset", 0, "Warm;Pad");
    writePreset ("B/C/None.preset");

    makeBrowser();
    auto& tags = browser->getTagList();
    ASSERT_EQ (tags.getNumTags(), 3);

    // A click on the first tag, "Pad", built by hand. The preset without tags drops out; the order
    // of tags within a preset plays no part.
    tags.getTag (0)->mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, tags.getTag (0), tags.getTag (0), juce::Time(), {}, juce::Time(), 1, false });
    EXPECT_EQ (listedBelow (presetModel(), root), juce::StringArray ({ "B/C/PadOnly.preset", "B/C/PadWarmDark.preset", "B/C/WarmPad.preset" }));

    // Sets the tags on the model itself, past the tag list: "Pad" alone is no longer enough.
    presetModel().setRequiredTags ({ "Pad", "Warm" });
    EXPECT_EQ (listedBelow (presetModel(), root), juce::StringArray ({ "B/C/PadWarmDark.preset", "B/C/WarmPad.preset" }));
    EXPECT_TRUE (browser->isFlatListMode());

    // A preset saved later joins the selection once the list changed.
    writePreset ("B/C/Later.preset", 0, "Warm;Pad");
    browser->presetListUpdated();
    EXPECT_EQ (listedBelow (presetModel(), root),
               juce::StringArray ({ "B/C/Later.preset", "B/C/PadWarmDark.preset", "B/C/WarmPad.preset" }));
}

// "RequiredExpansions" pieces are matched one by one against the installed expansions; blank
// pieces need nothing, and without expansions nothing is required.
TEST_F (PresetListModelTest, RequiredExpansionsNeedEveryNamedExpansion)
{
    const auto f = writePreset ("B/C/Needs.preset");
    auto xml = juce::parseXML (f);
    // The piece between the semicolons is blank and must not count as a required expansion.
    xml->setAttribute ("RequiredExpansions", "A; ;B");
    ASSERT_TRUE (writeXmlDocument (*xml, f).wasOk());

    // Names are compared with case, and neither order nor extra expansions matter. An empty list
    // means none is installed, so the preset is dropped; no list at all means expansions are
    // disabled, so it stays.
    const struct
    {
        std::optional<juce::StringArray> available;
        bool listed;
    } cases[] = {
        { juce::StringArray ({ "A", "B" }), true },
        { juce::StringArray ({ "B", "C", "A" }), true },
        { juce::StringArray ({ "A" }), false },
        { juce::StringArray ({ "a", "b" }), false },
        { juce::StringArray(), false },
        { std::nullopt, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (filterPresetFileList ({ f }, c.available).size(), c.listed ? 1 : 0)
            << (c.available.has_value() ? c.available->joinIntoString (",") : juce::String ("disabled"));

    // Folders always stay; other files never.
    const auto folder = root.getChildFile ("B");
    const auto other = root.getChildFile ("B/notes.txt");
    ASSERT_TRUE (other.replaceWithText ("x"));
    EXPECT_EQ (filterPresetFileList ({ folder, other }, std::nullopt), juce::Array<juce::File> ({ folder }));
}

// Spaces, plus signs, ampersands and exclamation marks are dropped, while separators and
// apostrophes become underscores: "Lead's" gives "Lead_s". An accented letter, an extension in
// capitals or another file type gives an empty key. The keys come from the path alone, as none of
// these files is written.
TEST (PresetFavouriteKeyTest, KeysAreTheCleanedPathBelowTheRoot)
{
    const auto r = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Root");
    const struct
    {
        const char* path;
        const char* key;
    } cases[] = {
        { "My Bank/Lead's/Big+Saw.preset", "MyBank_Lead_s_BigSaw" },
        { "Leads/Mono/Saw Lead.preset", "Leads_Mono_SawLead" },
        { "A/B/Rock & Roll!.preset", "A_B_RockRoll" },
        { "A/B/C.PRESET", "" },
        { "A/B/Caf\xc3\xa9.preset", "" },
        { "A/B/x.txt", "" },
    };

    // Reads the bytes of the accented name as UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ (Model::favouriteKeyForFile (r.getChildFile (juce::CharPointer_UTF8 (c.path))).toString(), c.key) << c.path;
}
} // namespace norvo::test
