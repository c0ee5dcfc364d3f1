#include "ui/dialogs/elements/NavigationActions.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"
#include "ui/dialogs/core/Constants.h"
#include "ui/dialogs/elements/FileElements.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
// Only a text with a scheme or "www." is a web address: "Readme.txt" is a file name.
bool isWebAddress (const juce::String& text)
{
    for (const auto* start : { "http://", "https://", "ftp://", "www." })
        if (text.startsWithIgnoreCase (start))
            return true;

    return false;
}

Launcher& launcherOf (State& s)
{
    static Launcher systemLauncher;
    return s.launcher != nullptr ? *s.launcher : systemLauncher;
}
} // namespace

//==============================================================================
Launch::Launch (Dialog& dialog, int width, const juce::var& description)
    : ImmediateAction (dialog, width, description), targetText (description.getProperty (D::Text, {}).toString()),
      argumentText (description.getProperty (D::Args, {}).toString())
{
}

juce::String Launch::getDescription() const
{
    auto t = rootDialog.getState() != nullptr ? expandStateVariables (targetText, *rootDialog.getState()) : targetText;

    if (! t.startsWithChar ('"'))
        t = "\"" + t;

    if (! t.endsWithChar ('"') || t.length() == 1)
        t << "\"";

    return "launch(" + t + ")";
}

juce::Result Launch::onAction()
{
    auto* s = rootDialog.getState();

    if (s == nullptr)
        return juce::Result::ok();

    const auto target = expandStateVariables (targetText, *s);
    const auto arguments = expandStateVariables (argumentText, *s).trim();
    auto& launcher = launcherOf (*s);

    if (isWebAddress (target))
    {
        launcher.openURL (juce::URL (target));
        return juce::Result::ok();
    }

    if (! target.startsWith ("~") && ! target.startsWith ("/"))
        return juce::Result::ok();

    const auto file = FileHandlerBase::fileFromAbsolutePath (target);

    if (! file.exists())
        return juce::Result::fail ("The file does not exist");

    if (file.isDirectory())
        launcher.revealFolder (file);
    else if (arguments.isNotEmpty())
        return launcher.startProgram (file, arguments) ? juce::Result::ok() : juce::Result::fail ("Can't start " + file.getFullPathName());
    else
        launcher.openFile (file);

    return juce::Result::ok();
}

//==============================================================================
juce::Result Skip::onAction()
{
    auto* s = rootDialog.getState();
    const bool forward = rootDialog.navigateForward;
    const int target = saturatingInt (infoObject.getProperty (D::Target, 0));
    const juce::WeakReference<Dialog> dialog (&rootDialog);

    // The move is this page's: once another page has taken its place, it is void.
    const juce::Component::SafePointer<Skip> self (this);

    if (s != nullptr && eventTrigger == OnCall && target >= 1 && target <= rootDialog.getNumPages())
    {
        const bool checkSubmit = (bool) infoObject.getProperty (D::CheckSubmit, false);

        juce::MessageManager::callAsync ([dialog, self, checkSubmit, target] {
            auto* d = dialog.get();

            if (d == nullptr || self == nullptr)
                return;

            if (auto* st = d->getState())
                st->setCurrentPageIndex (checkSubmit ? target - 2 : target - 1);

            if (checkSubmit)
                d->navigate (true);
            else
                d->refreshCurrentPage();
        });

        return juce::Result::ok();
    }

    // Never inside the call: the page that holds this action is still being built.
    juce::MessageManager::callAsync ([dialog, self, forward] {
        if (auto* d = dialog.get(); d != nullptr && self != nullptr)
            d->navigate (forward);
    });

    return juce::Result::ok();
}

//==============================================================================
juce::Result RelativeFileLoader::onAction()
{
    using F = juce::File;
    static const std::pair<const char*, F::SpecialLocationType> locations[] = {
        { "userHomeDirectory", F::userHomeDirectory },
        { "userDocumentsDirectory", F::userDocumentsDirectory },
        { "userDesktopDirectory", F::userDesktopDirectory },
        { "userMusicDirectory", F::userMusicDirectory },
        { "userMoviesDirectory", F::userMoviesDirectory },
        { "userPicturesDirectory", F::userPicturesDirectory },
        { "userApplicationDataDirectory", F::userApplicationDataDirectory },
        { "commonApplicationDataDirectory", F::commonApplicationDataDirectory },
        { "commonDocumentsDirectory", F::commonDocumentsDirectory },
        { "tempDirectory", F::tempDirectory },
        { "currentExecutableFile", F::currentExecutableFile },
        { "currentApplicationFile", F::currentApplicationFile },
        { "invokedExecutableFile", F::invokedExecutableFile },
        { "hostApplicationPath", F::hostApplicationPath },
        { "globalApplicationsDirectory", F::globalApplicationsDirectory },
    };

    const auto name = infoObject.getProperty (D::SpecialLocation, {}).toString();
    auto* s = rootDialog.getState();
    juce::File root;

    if (name == "parentDirectory")
    {
        root = F::getSpecialLocation (F::currentApplicationFile).getParentDirectory();
    }
    else if (name == "projectAppDataDirectory")
    {
        const auto& p = rootDialog.properties;

        if ((bool) p.getProperty (D::UseGlobalAppData, false))
        {
            if (auto r = resolveProductFolder (F::getSpecialLocation (F::commonApplicationDataDirectory), p.getProperty (D::Company, {}).toString().trim(),
                                               p.getProperty (D::ProjectName, {}).toString().trim(), root);
                r.failed())
                return r;
        }
        else if (auto r = getProductDataFolder (p, true, root); r.failed())
        {
            return r;
        }
    }
    else
    {
        for (const auto& [locationName, type] : locations)
            if (name == locationName)
                root = F::getSpecialLocation (type);

        if (root == F())
            return juce::Result::fail ("Can't parse location type");
    }

    const auto relative = s != nullptr ? expandStateVariables (infoObject.getProperty (D::RelativePath, {}).toString(), *s) : juce::String();
    const auto path = relative.isNotEmpty() ? root.getChildFile (relative) : root;

    if ((bool) infoObject.getProperty (D::Required, false) && ! path.exists())
        return juce::Result::fail ("Can't find " + path.getFullPathName());

    if (getValueFromStateObject().toString().isEmpty())
        writeState (path.getFullPathName());

    return juce::Result::ok();
}
} // namespace norvo::multipage::factory
