#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/elements/ContentElements.h"
#include "ui/dialogs/elements/TextPages.h"
#include "ui/dialogs/tests/DialogShellFixture.h"

namespace norvo::test
{
namespace
{
using multipage::Dialog;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

juce::var page (const juce::String& childrenJson, const juce::String& globalState = "{}")
{
    return juce::JSON::parse (R"({"GlobalState": )" + globalState + R"(, "Children": [)" + childrenJson + "]}");
}

// A text of fixed size, so that positions can be told apart.
juce::String box (const juce::String& id, const juce::String& extra = {})
{
    return R"({"Type": "SimpleText", "ID": ")" + id + R"(", "Text": ")" + id + R"(", "Style": "width: 50px; height: 20px; margin: 0px; padding: 0px;")"
           + extra + "}";
}

juce::String pngOfTwoHalves (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, width / 2, height);
    g.setColour (juce::Colours::blue);
    g.fillRect (width / 2, 0, width - width / 2, height);

    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    return png.getMemoryBlock().toBase64Encoding();
}
} // namespace

TEST (ContainerElementsTest, AContainerWithoutChildrenWritesAnEmptyArrayForTheExport)
{
    ShownDialog d (page (R"({"Type": "List", "ID": "outer"})"));
    auto* list = d.find<F::List> ("outer");
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getNumChildItems(), 0);
    EXPECT_EQ (juce::JSON::toString (d.dialog->exportAsJSON()[D::Children][0][D::Children]), "[]");
}

TEST (ContainerElementsTest, UseChildStateStoresTheChildrensValuesInAnObjectNamedByTheContainer)
{
    const auto child = R"({"Type": "SimpleText", "ID": "path", "Value": "/samples"})";

    {
        ShownDialog d (page (R"({"Type": "List", "ID": "audio", "UseChildState": true, "Children": [)" + juce::String (child) + "]}"));
        const auto values = d.state->getGlobalState();
        EXPECT_EQ (values["audio"]["path"].toString(), "/samples");
        EXPECT_FALSE (values.hasProperty ("path"));
    }

    {
        // Without an id the children use the container's own object.
        ShownDialog d (page (R"({"Type": "List", "UseChildState": true, "Children": [)" + juce::String (child) + "]}"));
        EXPECT_EQ (d.state->getGlobalState()["path"].toString(), "/samples");
    }

    {
        // A stored value wins over the child's initial one.
        ShownDialog d (page (R"({"Type": "List", "ID": "audio", "UseChildState": true, "Children": [)" + juce::String (child) + "]}",
                             R"({"audio": {"path": "/kept"}})"));
        EXPECT_EQ (d.state->getGlobalState()["audio"]["path"].toString(), "/kept");
    }
}

TEST (ContainerElementsTest, ABranchShowsTheChildItsStoredIndexNames)
{
    struct Case
    {
        const char* globalState;
        const char* shown;
    };

    const Case cases[] = {
        { R"({"choice": 1})", "b" },
        { R"({"choice": "2"})", "c" },
        { "{}", "a" },
        { R"({"choice": 3})", nullptr },
        { R"({"choice": -1})", nullptr },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (page (R"({"Type": "Branch", "ID": "choice", "Children": [)" + box ("a") + "," + box ("b") + "," + box ("c") + "]}",
                             c.globalState));
        auto* branch = d.find<F::Branch> ("choice");
        ASSERT_NE (branch, nullptr);

        if (c.shown == nullptr)
        {
            EXPECT_EQ (branch->getNumChildItems(), 0) << c.globalState;
            EXPECT_EQ (branch->checkGlobalState ({}).getErrorMessage(), "No branch selected");

            d.dialog->navigate (true);
            EXPECT_EQ (d.state->getCurrentPageIndex(), 0);
            continue;
        }

        ASSERT_EQ (branch->getNumChildItems(), 1) << c.globalState;
        EXPECT_EQ (firstTextIn (*branch), c.shown) << c.globalState;
        EXPECT_EQ (branch->getNumChildComponents(), 1);
        EXPECT_TRUE (branch->checkGlobalState ({}).wasOk());
    }
}

TEST (ContainerElementsTest, AColumnPlacesItsChildrenInARowTenPixelsApartAndASpacerPushesTheLastToTheEnd)
{
    // The built-in sheets space every "div" by their own rule; this sheet leaves the elements' defaults.
    const auto description = page (R"({"Type": "List", "Children": [{"Type": "Column", "ID": "row", "Style": "padding: 0px; margin: 0px;", "Children": [)"
                                   + box ("a") + "," + box ("b") + "]}," + R"({"Type": "Column", "ID": "pushed", "Style": "padding: 0px; margin: 0px;", "Children": [)"
                                   + box ("c") + R"(, {"Type": "Spacer", "ID": "gap", "Style": "flex-grow: 1; height: 20px;"}, )" + box ("e") + "]}]}");
    ShownDialog d (description, "body { display: flex; flex-direction: column; } #content { flex-grow: 1; }", {});

    ASSERT_NE (d.find<F::Column> ("row"), nullptr);
    auto* pushed = d.find<F::Column> ("pushed");
    ASSERT_NE (pushed, nullptr);

    const auto a = d.boundsOf (*d.find ("a"));
    const auto b = d.boundsOf (*d.find ("b"));
    EXPECT_EQ (a.getY(), b.getY());
    EXPECT_EQ (b.getX() - a.getRight(), 10) << a.toString() << " " << b.toString();

    const auto rowBounds = d.boundsOf (*pushed);
    const auto last = d.boundsOf (*d.find ("e"));
    EXPECT_GT (rowBounds.getWidth(), 300);
    EXPECT_EQ (last.getRight(), rowBounds.getRight()) << last.toString() << " in " << rowBounds.toString();
    EXPECT_EQ (d.boundsOf (*d.find ("c")).getX(), rowBounds.getX());
}

TEST (ContainerElementsTest, TheFooterSpacerPutsCancelLeftAndTheNavigationRight)
{
    ShownDialog d ("{}");
    const auto footer = d.boundsOf (d.dialog->footer);
    EXPECT_LT (d.boundsOf (d.dialog->cancelButton).getX() - footer.getX(), 100);
    EXPECT_LT (footer.getRight() - d.boundsOf (d.dialog->nextButton).getRight(), 100);
    EXPECT_GT (d.boundsOf (d.dialog->prevButton).getX() - d.boundsOf (d.dialog->cancelButton).getRight(), 300);
}

TEST (ContainerElementsTest, VisibilityDecidesWhetherAChildShowsAndKeepsItsSpace)
{
    struct Case
    {
        const char* visibility;
        bool middleShown;
        bool lastMovesUp;
    };

    const Case cases[] = {
        { nullptr, true, false },
        { "Default", true, false },
        { "Hidden", false, true },
        { "Placeholder", false, false },
        { "hidden", true, false },
    };

    juce::Rectangle<int> reference;

    for (const auto& c : cases)
    {
        const juce::String extra = c.visibility != nullptr ? juce::String (R"(, "Visibility": ")") + c.visibility + "\"" : juce::String();
        ShownDialog d (page (R"({"Type": "List", "ID": "stack", "Style": "padding: 0px; margin: 0px; gap: 10px;", "Children": [)" + box ("a") + ","
                             + box ("b", extra) + "," + box ("c") + "]}"));

        auto* middle = d.find ("b");
        ASSERT_NE (middle, nullptr);
        EXPECT_EQ (middle->isVisible(), c.middleShown) << (c.visibility ? c.visibility : "missing");

        const auto last = d.boundsOf (*d.find ("c"));

        if (c.visibility == nullptr)
            reference = last;
        else
            EXPECT_EQ (last.getY() < reference.getY(), c.lastMovesUp) << c.visibility << ": " << last.toString() << " vs " << reference.toString();
    }
}

TEST (ContainerElementsTest, AStyleThatHidesAnElementCountsOnlyForActionsAndDefault)
{
    // An element of another kind without "Visibility" is shown whatever its style says.
    ShownDialog d (page (R"({"Type": "List", "ID": "stack", "Children": [
        {"Type": "Column", "ID": "gone", "Style": "display: none;"},
        {"Type": "Column", "ID": "styled", "Style": "display: none;", "Visibility": "Default"}]})"));
    EXPECT_TRUE (d.find ("gone")->isVisible());
    EXPECT_FALSE (d.find ("styled")->isVisible());

    // An action hides itself with "display:none;": it stays hidden without a "Visibility".
    struct HiddenAction : public F::SimpleText
    {
        HiddenAction (Dialog& dialog, int width, const juce::var& v) : SimpleText (dialog, width, v)
        {
            writeInlineStyle (this, "display:none;");
        }
    };

    auto list = Dialog::PageInfo::createInfo<F::List>();
    auto action = Dialog::PageInfo::createInfo<F::MarkdownText>();
    (*action)[D::Type] = "DummyWait";
    (*action)[D::ID] = "action";
    action->pageCreator = [] (Dialog& dialog, int width, const juce::var& v) -> Dialog::PageBase* { return new HiddenAction (dialog, width, v); };
    list->childItems.add (action);

    ASSERT_TRUE (d.dialog->showModalPopup (list));
    auto* shown = dynamic_cast<F::List*> (d.dialog->getPopup()->pageContent.get());
    ASSERT_NE (shown, nullptr);
    ASSERT_EQ (shown->getNumChildItems(), 1);
    EXPECT_FALSE (shown->getChildItem (0)->isVisible());
}

TEST (ContainerElementsTest, AFoldedListShowsOnlyItsBarUntilClickedAndThenShowsHiddenChildrenToo)
{
    ShownDialog d (page (R"({"Type": "List", "ID": "fold", "Foldable": true, "Folded": true, "Text": "More", "Style": "padding: 0px; margin: 0px;", "Children": [)"
                         + box ("a") + "," + box ("b", R"(, "Visibility": "Hidden")") + "]}"));
    auto* list = d.find<F::List> ("fold");
    ASSERT_NE (list, nullptr);
    ASSERT_NE (list->getFoldBar(), nullptr);
    EXPECT_EQ (list->getFoldBar()->getButtonText(), "More");
    EXPECT_FALSE (d.find ("a")->isVisible());
    EXPECT_FALSE (d.find ("b")->isVisible());
    const auto foldedHeight = list->getHeight();

    list->getFoldBar()->triggerClick();
    brindle::test::runMessageLoopUntil ([&] { return d.find ("a")->isVisible(); });

    EXPECT_TRUE (d.find ("a")->isVisible());
    EXPECT_TRUE (d.find ("b")->isVisible());
    EXPECT_GT (list->getHeight(), foldedHeight + 30);
}

TEST (ContainerElementsTest, TheFirstFailingChildIsReported)
{
    struct Failing : public F::SimpleText
    {
        using SimpleText::SimpleText;
        juce::Result checkGlobalState (juce::var) override { return juce::Result::fail (infoObject["Text"].toString()); }
    };

    auto list = Dialog::PageInfo::createInfo<F::List>();

    for (const auto* text : { "first", "second" })
    {
        auto child = Dialog::PageInfo::createInfo<F::MarkdownText>();
        (*child)[D::Text] = text;
        child->pageCreator = [] (Dialog& dialog, int width, const juce::var& v) -> Dialog::PageBase* { return new Failing (dialog, width, v); };
        list->childItems.add (child);
    }

    ShownDialog d ("{}");
    ASSERT_TRUE (d.dialog->showModalPopup (list));
    auto* popup = d.dialog->getPopup();
    popup->confirm();
    EXPECT_TRUE (popup->isVisible());
    EXPECT_EQ (popup->pageContent->checkGlobalState ({}).getErrorMessage(), "first");
}

TEST (ContainerElementsTest, AnImageAssetFillsTheElementScaledAndOtherSourcesShowNothing)
{
    const auto asset = R"({"Type": 0, "ID": "pic", "Data": ")" + pngOfTwoHalves (200, 100) + "\"}";
    auto description = juce::JSON::parse (R"({"Assets": [)" + asset + R"(, {"Type": 3, "ID": "words", "Data": "hello"}],
        "Children": [{"Type": "List", "Style": "padding: 0px;", "Children": [
            {"Type": "Image", "ID": "img", "Source": "${pic}", "Style": "width: 400px; height: 200px; margin: 0px; padding: 0px;"},
            {"Type": "Image", "ID": "text", "Source": "${words}"},
            {"Type": "Image", "ID": "plain", "Source": "picture.png"},
            {"Type": "Image", "ID": "none", "Source": "None"}]}]})");

    // The data is text in JSON: the PNG bytes go in as a binary block.
    juce::MemoryBlock png;
    png.fromBase64Encoding (description[D::Assets][0][D::Data].toString());
    description[D::Assets][0].getDynamicObject()->setProperty (D::Data, png);

    ShownDialog d (description, "img { background-size: 100% 100%; }");
    auto* image = d.find<F::Image> ("img");
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->getImageView().getImage().getWidth(), 200);
    EXPECT_EQ (image->getImageView().getBounds().getWidth(), 400);
    EXPECT_EQ (image->getImageView().getBounds().getHeight(), 200);

    const auto snapshot = image->createComponentSnapshot (image->getLocalBounds());
    EXPECT_EQ (snapshot.getPixelAt (20, 100), juce::Colours::red);
    EXPECT_EQ (snapshot.getPixelAt (180, 20), juce::Colours::red);
    EXPECT_EQ (snapshot.getPixelAt (220, 180), juce::Colours::blue);
    EXPECT_EQ (snapshot.getPixelAt (380, 100), juce::Colours::blue);

    for (const auto* id : { "text", "plain", "none" })
        EXPECT_FALSE (d.find<F::Image> (id)->getImageView().getImage().isValid()) << id;

    // Without a style of its own an image is as wide as its parent and 100 high.
    const auto plain = d.find<F::Image> ("plain");
    EXPECT_EQ (plain->getHeight(), 100);
    EXPECT_EQ (plain->getWidth(), plain->getParentComponent()->getWidth());
}
} // namespace norvo::test
