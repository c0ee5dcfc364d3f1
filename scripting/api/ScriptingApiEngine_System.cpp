/*
 * Serves the script's Engine calls that reach beyond the script itself: wavetable names, web
 * pages, JSON files, regular expressions, number texts, meters, machine facts and sample settings.
 * Methods that need the controller ask for it on each call and give an empty or neutral answer
 * when it is missing. Reading and writing JSON share one path rule in getJSONFile, and the two
 * regex calls share one report for patterns that fail. Most problems are told on the console or by
 * an empty result, and the script goes on.
 */
#include "scripting/api/ScriptingApiEngine.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/util/CheckedClone.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SampleManager.h"
#include "base/BoundedRegex.h"
#include "base/CheckedJson.h"
#include "base/ContainedPath.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "scripting/api/ScriptErrorReport.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace norvo::ScriptingApi
{
namespace
{
ResourceHost* getHost (MainController* mc)
{
    // The cast of a null pointer is null, so callers may pass getMainController() unchecked. A
    // controller that is no ResourceHost gives null as well.
    return dynamic_cast<ResourceHost*> (mc);
}

// Null stands for each way a project can be missing: no controller, a controller that is no host,
// or a host without a project handler. Callers test this one result.
FileHandlerBase* getProjectHandler (MainController* mc)
{
    auto* host = getHost (mc);
    return host != nullptr ? host->getProjectFileHandler() : nullptr;
}

// The fallback's reason goes to the console, naming the call and the pattern.
void reportRegexFailure (const Processor* caller, const char* call, const juce::String& pattern, const juce::Result& r)
{
    reportScriptError (caller, "Engine.", call, " \"", pattern, "\": ", r.getErrorMessage());
}

// Handed to findAll as the limit on the matches one call may collect, so a short pattern on a long
// text can't grow the list without bound.
constexpr int maxRegexMatches = 99999;
constexpr const char* wavetableBankName = "wavetables.nwm";
} // namespace

//==============================================================================
juce::var Engine::getWavetableList() const
{
    auto* mc = getMainController();
    bool hasSynth = false;

    // The flag is assigned anew for each module visited, so the walk has to end at the first
    // match; the returned value asks for that. A later module of another kind would otherwise
    // reset it to false.
    if (mc != nullptr)
        forEachModuleWhileTreeHeld (mc->getMainSynthChain(), [&] (Processor& p) {
            hasSynth = dynamic_cast<WavetableSynth*> (&p) != nullptr;
            return hasSynth;
        });

    // A missing controller ends here too, so mc is not null below this block.
    if (! hasSynth)
    {
        reportScriptError (getOwningProcessor(), "You need at least one Wavetable synthesiser in your signal chain for this method");
        return {};
    }

    auto* handler = getProjectHandler (mc);
    juce::Array<juce::var> names;

    // From here on the result is an array even when it is empty, so a script can loop over it. The
    // return above gives no array.
    if (handler == nullptr)
        return names;

    auto bank = handler->getSubDirectory (FileHandlerBase::Samples).getChildFile (wavetableBankName);

    // getHost can't be null here, since the handler above came through the same cast. An
    // expansion's own bank replaces the project's bank only if the file exists; otherwise the
    // project's bank stays in use.
    if (auto* expansion = getHost (mc)->getCurrentExpansion())
    {
        const auto own = expansion->getSubDirectory (FileHandlerBase::SampleMaps).getChildFile (wavetableBankName);

        if (own.existsAsFile())
            bank = own;
    }

    // A bank goes before loose files. One that exists but can't be opened gives an empty list and
    // not the names of the .nwt files.
    if (bank.existsAsFile())
    {
        if (auto input = bank.createInputStream())
            for (const auto& entry : WavetableSynth::readBankNames (*input, getProductName(), {}))
                names.add (entry.name);

        return names;
    }

    auto files = handler->getSubDirectory (FileHandlerBase::AudioFiles).findChildFiles (juce::File::findFiles, true, "*.nwt", juce::File::FollowSymlinks::noCycles);
    // The search returns files in no fixed order, so they are sorted to keep the list the same on
    // each call. The order is that of the full path, not of the name shown: Bass/Zap.nwt comes
    // before Lead/Air.nwt, and the list reads Zap, Air.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });

    for (const auto& f : files)
        names.add (f.getFileNameWithoutExtension());

    return names;
}

// The scheme is compared in lower case, so HTTPS passes; a file or mailto address fails on its
// scheme, and an http address without a domain fails on the last test.
bool Engine::isOpenableWebAddress (const juce::String& url)
{
    const juce::URL u (url.trim());
    const auto scheme = u.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && u.getDomain().isNotEmpty();
}

void Engine::openWebsite (const juce::String& url)
{
    if (! isOpenableWebAddress (url))
    {
        reportScriptError (getOwningProcessor(), "not a valid URL");
        return;
    }

    // The check trimmed a copy of its own, so the text is trimmed again here. Both lambdas hold
    // the URL by value and nothing of this Engine, which may be gone when the browser is launched.
    juce::MessageManager::callAsync ([u = juce::URL (url.trim())] {
        DelayedFunctionCaller::call (300, [u] { u.launchInDefaultBrowser(); });
    });
}

void Engine::extendTimeOut (int milliseconds)
{
    auto* engine = getScriptEngine();

    // The limit belongs to the root object of the running engine. Without an engine or a root the
    // call does nothing.
    if (auto* root = engine != nullptr ? engine->getRootObject() : nullptr)
        root->extendTimeOut (milliseconds);
}

//==============================================================================
// A path from "~" or "/" is taken as it is; anything else is a name inside the user-preset
// folder, which "../" may not leave.
static std::optional<juce::File> getJSONFile (MainController* mc, const Processor* owner, const juce::String& fileName)
{
    if (fileName.startsWithChar ('~') || fileName.startsWithChar ('/'))
        return juce::File (fileName);

    auto* handler = getProjectHandler (mc);

    // A plain name has no folder to live in without a project. This case is silent, unlike a name
    // that leaves the folder.
    if (handler == nullptr)
        return std::nullopt;

    juce::File file;

    if (ContainedPath::resolve (handler->getSubDirectory (FileHandlerBase::UserPresets), fileName, file).failed())
    {
        reportScriptError (owner, fileName, " lies outside the user-preset folder");
        return std::nullopt;
    }

    return file;
}

void Engine::dumpAsJSON (const juce::var& given, const juce::String& fileName)
{
    // the dialog's values, which another thread writes, are walked in a copy taken in their order
    const auto object = forWholeWalk (given);

    if (! object.isObject() && ! object.isArray())
    {
        reportScriptError (getOwningProcessor(), "Only objects can be exported as JSON");
        return;
    }

    // Comes before the path is looked up and the file is touched, so a refused object leaves an
    // existing file as it was.
    throwIfNotCloneable (object, "the object");

    const auto file = getJSONFile (getMainController(), getOwningProcessor(), fileName);

    if (! file.has_value())
        return;

    // The text is written only if the folder exists or could be made, and it replaces what the
    // file held. Numbers get at most 8 decimal places, so 0.1234567891 is slightly rounded when it
    // is read back.
    if (! file->getParentDirectory().createDirectory() || ! file->replaceWithText (juce::JSON::toString (object, false, 8), false, false, "\n"))
        reportScriptError (getOwningProcessor(), "Can't write ", file->getFullPathName());
}

juce::var Engine::loadFromJSON (const juce::String& fileName)
{
    const auto file = getJSONFile (getMainController(), getOwningProcessor(), fileName);

    if (! file.has_value() || ! file->existsAsFile())
        return {};

    juce::var result;
    juce::String error;

    // The parser's message stays in this method: to the script a malformed file looks like a
    // missing one, and both give an empty value.
    if (parseCheckedJson (file->loadFileAsString(), result, error, JsonLimits::forData()) != JsonFailure::none)
        return {};

    return result;
}

bool Engine::matchesRegex (const juce::String& text, const juce::String& pattern, const Processor* caller)
{
    // Starts as false, so a search that fails before it sets the flag counts as no match, with the
    // reason on the console.
    bool found = false;
    const auto r = BoundedRegex (pattern).search (text, found);

    if (r.failed())
        reportRegexFailure (caller, "matchesRegex", pattern, r);

    return found;
}

juce::var Engine::getRegexMatches (const juce::String& text, const juce::String& pattern, const Processor* caller)
{
    std::vector<juce::StringArray> matches;
    const auto r = BoundedRegex (pattern).findAll (text, maxRegexMatches, matches);

    // A failure drops the matches collected so far. The script gets undefined and never a partial
    // list.
    if (r.failed())
    {
        reportRegexFailure (caller, "getRegexMatches", pattern, r);
        return juce::var::undefined();
    }

    // Starts as no array; the first append turns it into one, so a text without a match gives an
    // empty value and not an empty array. The groups of all matches stand in one flat list: two
    // matches of three strings each give six entries, the first match's three in front.
    juce::var result;

    for (const auto& groups : matches)
        for (const auto& group : groups)
            result.append (group);

    return result;
}

// The dependency's text form takes 0 places as "as many as needed"; a script asking for none
// wants the rounded number.
juce::String Engine::doubleToString (double value, int digitsAfterComma)
{
    // Keeps the places between 0 and 20: -3 becomes 0 and 25 becomes 20.
    const auto places = juce::jlimit (0, 20, digitsAfterComma);

    if (places > 0 || ! std::isfinite (value))
        return juce::String (value, places, false);

    // The largest double has 309 digits before the point, so with a sign and the terminator it
    // needs 311 characters and fits. Exact halves go to the even neighbour in the default rounding
    // mode: 2.5 gives "2" and 3.5 gives "4".
    char text[400];
    std::snprintf (text, sizeof (text), "%.0f", value);
    return text;
}

juce::String Engine::intToHexString (int value)
{
    // The cast keeps the bits of a negative number, so -1 gives "ffffffff" and 255 gives "ff".
    return juce::String::toHexString ((juce::uint32) value);
}

double Engine::getStringWidth (const juce::String& text, const juce::String& fontName, float fontSize, float fontSpacing) const
{
    auto* mc = getMainController();
    return mc != nullptr ? (double) mc->measureStringWidth (text, fontName, fontSize, fontSpacing) : 0.0;
}

//==============================================================================
double Engine::getMasterPeakLevel (int channel) const
{
    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;

    if (chain == nullptr)
        return 0.0;

    const auto& d = chain->getDisplayValues();
    // Channel 0 is the left side; every other number, negative ones included, reads the right
    // side.
    return (double) (channel == 0 ? d.outL : d.outR);
}

juce::var Engine::getSystemStats()
{
    using S = juce::SystemStats;
    auto computer = S::getComputerName();

    // macOS may add this ending to the computer's name: "Studio.local" becomes "Studio". A name
    // without it gives -1 and stays whole.
    if (const auto i = computer.lastIndexOfIgnoreCase (".local"); i >= 0)
        computer = computer.substring (0, i);

    auto* o = new juce::DynamicObject();
    o->setProperty ("OperatingSystemName", S::getOperatingSystemName());
    o->setProperty ("OperatingSystem64Bit", true);
    o->setProperty ("LogonName", S::getLogonName());
    o->setProperty ("FullUserName", S::getFullUserName());
    o->setProperty ("ComputerName", computer);
    o->setProperty ("UserLanguage", S::getUserLanguage());
    o->setProperty ("UserRegion", S::getUserRegion());
    o->setProperty ("DisplayLanguage", S::getDisplayLanguage());
    o->setProperty ("NumCpus", S::getNumCpus());
    o->setProperty ("NumPhysicalCpus", S::getNumPhysicalCpus());
    o->setProperty ("CpuSpeedInMegahertz", S::getCpuSpeedInMegahertz());
    o->setProperty ("CpuVendor", S::getCpuVendor());
    o->setProperty ("CpuModel", S::getCpuModel());
    o->setProperty ("MemorySizeInMegabytes", S::getMemorySizeInMegabytes());
    // The var takes the first counted reference to the object; from here on the script's
    // references keep it alive.
    return juce::var (o);
}

double Engine::getPreloadProgress() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getSampleManager().getPreloadProgress() : 0.0;
}

juce::String Engine::getPreloadMessage() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getSampleManager().getPreloadMessage() : juce::String();
}

void Engine::setAllowDuplicateSamples (bool shouldAllow)
{
    auto* handler = getProjectHandler (getMainController());
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;

    // A null at any step of this chain, or a pool of another type, leaves the pool null, and the
    // setting is then dropped without a message.
    auto* pool = pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolForType (FileHandlerBase::Samples)) : nullptr;

    if (auto* mc = getMainController(); pool != nullptr && mc != nullptr)
        ModulatorSampler::setAllowDuplicateSamples (*mc, *pool, shouldAllow);
}

// Gives the index of the first entry with this controller number, or -1 when there is none. Index
// 0 is a hit, so the result has to be compared with -1 and not used as a truth value.
int Engine::isControllerUsedByAutomation (int controllerNumber) const
{
    auto* mc = getMainController();
    auto* learn = mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler()) : nullptr;

    if (learn == nullptr)
        return -1;

    for (int i = 0; i < learn->getNumEntries(); ++i)
        if (learn->getDataFromIndex (i).ccNumber == controllerNumber)
            return i;

    return -1;
}
} // namespace norvo::ScriptingApi
