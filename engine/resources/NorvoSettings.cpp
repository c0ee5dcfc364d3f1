/*
 * Keeps an instance's settings in one value tree and names a device's output channel pairs.
 * Construction loads the categories one by one, from a file where the category has one, and fills
 * the gaps from the schema's defaults. Reads search the categories in tree order and fall back to
 * the schema. A change alters the tree in memory and posts a change message; it reaches the disk
 * only when its category is saved.
 */
#include "engine/resources/NorvoSettings.h"

#include "engine/resources/FileHandlerBase.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/TextValidation.h"

namespace norvo
{
namespace
{
using namespace SettingsKeys;
using namespace SettingsSectionKeys;

const juce::String yes { "Yes" };
const juce::String no { "No" };

struct SchemaEntry
{
    const juce::Identifier* key;
    const juce::Identifier* category;
    juce::var defaultValue;
};

// The keys the plug-in can reach. The guaranteed keys of a category come in the order listed here.
const std::vector<SchemaEntry>& getSchema()
{
    // Built on the first call. ScriptingSettings is not among getCategoryIds, so construction adds
    // no entries for its keys and getSetting answers them from this table until setSetting stores
    // one.
    static const std::vector<SchemaEntry> schema {
        { &UseOpenGL, &OtherSettings, no },
        { &GlobalSamplePath, &OtherSettings, juce::String() },
        { &EnableAutosave, &OtherSettings, yes },
        { &AutosaveInterval, &OtherSettings, 5 },
        { &AudioThreadGuardEnabled, &OtherSettings, yes },
        { &ExternalEditorPath, &OtherSettings, juce::String() },
        { &AutoShowWorkspace, &OtherSettings, yes },
        { &EnableShaderLineNumbers, &OtherSettings, juce::var() },
        { &ShowWelcomeScreen, &OtherSettings, yes },
        { &GlobalNorvoScaleFactor, &OtherSettings, "100%" },
        { &CodeFontSize, &ScriptingSettings, 17.0 },
        { &CompileTimeout, &ScriptingSettings, 5.0 },
        { &EnableCallstack, &ScriptingSettings, no },
        { &DocRepository, &DocSettings, juce::String() },
        { &RefreshOnStartup, &DocSettings, yes },
    };

    return schema;
}
} // namespace

NorvoSettings::Data::Data (MainController& controller) : data (SettingRoot), mc (controller)
{
    for (const auto& c : getCategoryIds())
        data.appendChild (juce::ValueTree (c), nullptr);

    for (const auto& c : getCategoryIds())
        loadSettingsFromFile (c);
}

NorvoSettings::Data::~Data()
{
    // A listener's call reads the settings, which go before the base.
    stopDeliveries();
}

juce::Array<juce::Identifier> NorvoSettings::Data::getCategoryIds()
{
    return { OtherSettings, AudioSettings, MidiSettings, DocSettings };
}

juce::File NorvoSettings::Data::getFileForSetting (const juce::Identifier& category)
{
    if (category == AudioSettings || category == MidiSettings)
        return getAppDataDirectory().getChildFile (deviceSettingsFileName);

    if (category == DocSettings)
        return getAppDataDirectory().getChildFile (docSettingsFileName);

    return {};
}

void NorvoSettings::Data::loadSettingsFromFile (const juce::Identifier& category)
{
    juce::ValueTree categoryTree;
    const auto file = getFileForSetting (category);

    if (file.existsAsFile())
    {
        if (juce::String error; auto xml = parseCheckedXmlFile (file, error))
        {
            // This root tag marks the state a juce::AudioDeviceManager saves, which shares the
            // file name. It is not a settings category, so audio and MIDI then start from an empty
            // one.
            const bool isDeviceState = xml->hasTagName (DEVICESETUP.toString())
                                       && (category == AudioSettings || category == MidiSettings);

            if (! isDeviceState)
                categoryTree = juce::ValueTree::fromXml (*xml);
        }
    }

    if (! categoryTree.isValid())
        categoryTree = juce::ValueTree (category);

    // The old child goes first; otherwise a reload would leave two trees of the category, and
    // getSetting would find the old one first.
    data.removeChild (data.getChildWithName (category), nullptr);
    data.appendChild (categoryTree, nullptr);

    for (const auto& e : getSchema())
    {
        // Entries the file holds are kept as they are; only absent keys get their default.
        if (*e.category != category || categoryTree.getChildWithName (*e.key).isValid())
            continue;

        juce::ValueTree setting (*e.key);
        setting.setProperty (value, e.defaultValue, nullptr);
        categoryTree.appendChild (setting, nullptr);
    }
}

juce::var NorvoSettings::Data::getSetting (const juce::Identifier& key) const
{
    juce::var v;
    // Tells an entry that holds a void value, such as the default of EnableShaderLineNumbers, from
    // a missing entry; only the missing one goes to the schema.
    bool found = false;

    for (const auto& c : data)
    {
        if (auto s = c.getChildWithName (key); s.isValid())
        {
            v = s.getProperty (value);
            found = true;
            break;
        }
    }

    if (! found)
        v = getDefaultSetting (key);

    // The comparison is on text and case-sensitive. Other values go back with their own type: the
    // default 5 stays a number, "100%" a string.
    const auto text = v.toString();

    if (text == yes)
        return true;

    if (text == no)
        return false;

    return v;
}

void NorvoSettings::Data::setSetting (const juce::Identifier& category, const juce::Identifier& key, const juce::var& newValue)
{
    auto categoryTree = data.getChildWithName (category);

    if (! categoryTree.isValid())
    {
        categoryTree = juce::ValueTree (category);
        data.appendChild (categoryTree, nullptr);
    }

    auto setting = categoryTree.getChildWithName (key);

    if (! setting.isValid())
    {
        setting = juce::ValueTree (key);
        categoryTree.appendChild (setting, nullptr);
    }

    setting.setProperty (value, newValue, nullptr);
    sendAsynchronousChangeMessage();
}

juce::Result NorvoSettings::Data::saveCategory (const juce::Identifier& category) const
{
    const auto file = getFileForSetting (category);
    const auto xml = createSettingsXml (data.getChildWithName (category));

    // OtherSettings has no file, so saving it fails here, before anything is written. A category
    // absent from the tree gives no XML and fails too.
    if (file == juce::File() || xml == nullptr)
        return juce::Result::fail ("The settings of " + category.toString() + " have no file");

    // UTF-8 with its XML header; through a temporary file, so a failed write keeps the old settings.
    file.getParentDirectory().createDirectory();
    const juce::TemporaryFile temp (file);

    if (! xml->writeTo (temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The settings file " + file.getFullPathName() + " can't be written");

    return juce::Result::ok();
}

juce::var NorvoSettings::Data::getDefaultSetting (const juce::Identifier& key)
{
    for (const auto& e : getSchema())
        if (*e.key == key)
            return e.defaultValue;

    return {};
}

std::unique_ptr<juce::XmlElement> NorvoSettings::Data::createSettingsXml (const juce::ValueTree& category)
{
    return category.isValid() ? category.createXml() : nullptr;
}

// Looks for the longest beginning both names share, ignoring case and stopping one character short
// of the whole first name. "Output 1" and "Output 2" share 7 characters, which leaves "2" of the
// second and gives "Output 1 + 2"; "Left" and "Right" share none and give "Left + Right".
juce::String NorvoSettings::getChannelPairName (const juce::String& a, const juce::String& b)
{
    int common = 0;

    for (int n = a.length() - 1; n > 0; --n)
    {
        if (a.substring (0, n).equalsIgnoreCase (b.substring (0, n)))
        {
            common = n;
            break;
        }
    }

    // Backs up to just after a white space, so that no word or number is cut: "Output 11" and
    // "Output 12" share 8 characters, which go back to 7 and give "Output 11 + 12" instead of
    // "Output 11 + 2".
    while (common > 0 && ! juce::CharacterFunctions::isWhitespace (a[common - 1]))
        --common;

    return a.trim() + " + " + b.substring (common).trim();
}

juce::StringArray NorvoSettings::getChannelPairs (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return {};

    const auto names = device->getOutputChannelNames();
    juce::StringArray pairs;

    // Entry i covers the channels 2 x i and 2 x i + 1, the numbering setOutputChannelPair uses, so
    // the entries must keep their order and none may be skipped. Three channels give two entries,
    // the second with a single name.
    for (int i = 0; i < names.size(); i += 2)
    {
        if (i == names.size() - 1)
            pairs.add (names[i].trim());
        else
            pairs.add (getChannelPairName (names[i], names[i + 1]));
    }

    return pairs;
}
} // namespace norvo
