/*
 * Moves presets in and out of the browser as one collection, a ValueTree with one child for each
 * preset and its relative path as a property. Export asks the user, scans the folder and hands the
 * finished tree to a callback, which puts it on the clipboard as text or into a compressed
 * archive. Import turns either form back into a tree, asks two questions and writes the children
 * out as files. Questions, menus and file choosers answer through callbacks, so these hold a
 * SafePointer and test it before they touch the browser.
 */
#include "panels/frontend/presetbrowser/PresetBrowser.h"

#include "codec/helpers/ValueTreeHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PresetTagCache.h"
#include "base/ContainedPath.h"
#include "base/TextValidation.h"
#include "base/ValueTreeReader.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

namespace norvo
{
namespace K = PresetBrowserKeys;

namespace
{
// Starts at 1 because a popup menu reports 0 when it is closed without a choice;
// performMenuAction() lets 0 fall through to its default case.
enum MenuId
{
    showFolder = 1,
    importClipboard,
    importArchive,
    exportClipboard,
    exportArchive
};

// Without a host nobody can be asked, so the answer is a cancel. In that case f runs before this
// function returns.
void ask (ResourceHost* host, const juce::String& title, const juce::String& text, ResourceHost::OkCancelCallback f)
{
    if (host != nullptr)
        host->showOkCancelWindow (title, text, 2, std::move (f));
    else
        f (false);
}

// Splits at both kinds of slash and looks for a whole step: "a/../b" gives true, while
// "my..preset" is a single token and gives false.
bool hasParentStep (const juce::String& path)
{
    return juce::StringArray::fromTokens (path, "/\\", "").contains ("..");
}

juce::MemoryBlock compress (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;

    {
        // The inner block matters: the destructor of the compressor writes the end of the stream,
        // so it has to run before the block is taken from out.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        tree.writeToStream (zipper);
    }

    return out.getMemoryBlock();
}
} // namespace

// Frames the data with the two markers that importFromClipboardText() looks for.
juce::String PresetBrowser::collectionToClipboardText (const juce::ValueTree& collection)
{
    return K::clipboardStart + valueTreeToBase64 (collection) + K::clipboardEnd;
}

// Compresses in memory, writes to a temporary file and swaps that in for the target, so a write
// that fails leaves an existing archive as it was.
juce::Result PresetBrowser::writeCollectionArchive (const juce::ValueTree& collection, const juce::File& target)
{
    const auto data = compress (collection);

    if (auto r = target.getParentDirectory().createDirectory(); r.failed())
        return juce::Result::fail ("Can't create the folder of " + target.getFullPathName() + ": " + r.getErrorMessage());

    if (target.isDirectory())
        return juce::Result::fail ("Can't write " + target.getFullPathName() + ": it is a folder");

    // Deletes the temporary file in its destructor, so the early returns below leave nothing
    // behind.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk())
            return juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());

        out.write (data.getData(), data.getSize());
        // Pushes out buffered bytes first, so that an error such as a full disk shows in the
        // status tested next.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());
    }

    // The stream is closed by now, which the swap needs: an open file can't be moved on each
    // platform.
    if (! temp.getFile().replaceFileIn (target))
        return juce::Result::fail ("Can't replace " + target.getFullPathName());

    return juce::Result::ok();
}

void PresetBrowser::showMoreMenu()
{
    // With the category folder "Bass" chosen, the entries read "Import presets in Bass from
    // Clipboard"; without a folder they speak of all presets. Export and import use the same
    // folder test, so text and action agree.
    const auto scope = currentCategoryFile.isDirectory() ? "presets in " + currentCategoryFile.getFileNameWithoutExtension()
                                                         : juce::String ("all presets");
    juce::PopupMenu m;
    m.addItem (showFolder, "Show Preset Folder");
    m.addSeparator();
    m.addItem (importClipboard, "Import " + scope + " from Clipboard");
    m.addItem (exportClipboard, "Export " + scope + " to Clipboard");
    m.addSeparator();
    m.addItem (importArchive, "Import " + scope + " from Collection");
    m.addItem (exportArchive, "Export " + scope + " as Collection");

    // The look and feel in effect need not be a juce::LookAndFeel, hence the cast; the global one
    // steps in when it isn't.
    if (auto* laf = dynamic_cast<juce::LookAndFeel*> (&getLookAndFeelInEffect()))
        m.setLookAndFeel (laf);
    else if (auto* mc = getMainController())
        m.setLookAndFeel (mc->getGlobalLookAndFeel());

    // The menu answers later, when the browser may already be deleted.
    juce::Component::SafePointer<PresetBrowser> safeThis (this);
    showPopupMenuAtComponent (m, moreButton.get(), true, [safeThis] (int id) {
        if (safeThis != nullptr)
            safeThis->performMenuAction (id);
    });
}

void PresetBrowser::performMenuAction (int id)
{
    juce::Component::SafePointer<PresetBrowser> safeThis (this);

    switch (id)
    {
        case showFolder: rootFile.revealToUser(); break;
        case importClipboard: importFromClipboardText (juce::SystemClipboard::getTextFromClipboard()); break;
        case exportClipboard:
            // An invalid tree means that the export was cancelled or a preset could not be read;
            // the clipboard then keeps its content.
            exportPresetCollection (rootFile, currentCategoryFile, [safeThis] (const juce::ValueTree& tree) {
                if (safeThis == nullptr || ! tree.isValid())
                    return;

                juce::SystemClipboard::copyTextToClipboard (collectionToClipboardText (tree));
                safeThis->showMessage ("Success", juce::String (tree.getNumChildren()) + " presets were compressed and stored to the clipboard", 0);
            });
            break;
        case importArchive:
        {
            // Kept in a member because the chooser has to stay alive until its asynchronous
            // callback has run.
            fileChooser = std::make_unique<juce::FileChooser> ("Select Preset Collection to load", juce::File(), "*" + K::archiveExtension);
            fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                      [safeThis] (const juce::FileChooser& fc) {
                                          const auto f = fc.getResult();

                                          // An empty file means that the chooser was cancelled.
                                          if (safeThis != nullptr && f != juce::File())
                                              safeThis->importFromArchive (f);
                                      });
            break;
        }
        case exportArchive:
            exportPresetCollection (rootFile, currentCategoryFile, [safeThis] (const juce::ValueTree& tree) {
                if (safeThis == nullptr || ! tree.isValid())
                    return;

                safeThis->fileChooser = std::make_unique<juce::FileChooser> ("Select Preset Archive Destination", juce::File(),
                                                                             "*" + K::archiveExtension);
                safeThis->fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                                        | juce::FileBrowserComponent::warnAboutOverwriting,
                                                    [safeThis, tree] (const juce::FileChooser& fc) {
                                                        const auto f = fc.getResult();

                                                        if (safeThis == nullptr || f == juce::File())
                                                            return;

                                                        // The extension is forced: whatever was typed after
                                                        // the last dot gives way to the archive extension,
                                                        // so the import chooser's filter finds the file.
                                                        const auto target = f.withFileExtension (K::archiveExtension);

                                                        if (auto r = writeCollectionArchive (tree, target); r.failed())
                                                            safeThis->showMessage ("Export failed", r.getErrorMessage(), 3);
                                                        else
                                                            safeThis->showMessage ("Success",
                                                                                   juce::String (tree.getNumChildren()) + " presets were compressed and stored to "
                                                                                       + target.getFullPathName(),
                                                                                   0);
                                                    });
            });
            break;
        default: break;
    }
}

// Both markers are required, and nothing may stand before the first or after the last. The text
// between them is decoded, and data that gives no valid tree stops here with a message.
void PresetBrowser::importFromClipboardText (const juce::String& text)
{
    if (! text.startsWith (K::clipboardStart) || ! text.endsWith (K::clipboardEnd))
    {
        showMessage ("No preset data found in clipboard",
                     "Make sure you've copied everything including the [START_PRESETS] and [END_PRESETS] tags", 3);
        return;
    }

    const auto block = text.fromFirstOccurrenceOf (K::clipboardStart, false, false).upToLastOccurrenceOf (K::clipboardEnd, false, false);
    const auto tree = valueTreeFromBase64 (block);

    if (! tree.isValid())
    {
        showMessage ("Preset Data is corrupt", "The preset data can't be parsed from the clipboard data. Aborting...", 3);
        return;
    }

    importPresetCollection (rootFile, currentCategoryFile, tree);
}

void PresetBrowser::importFromArchive (const juce::File& archive)
{
    // Read with every count, length and nesting checked: the file may come from anywhere.
    juce::MemoryBlock data;
    juce::String error;
    const auto tree = archive.loadFileAsData (data) ? ValueTreeReader::readGZipped (data, error) : juce::ValueTree();
    // A file that can't be loaded gives an invalid tree, with which importPresetCollection()
    // writes nothing.
    importPresetCollection (rootFile, currentCategoryFile, tree);
}

// Calls onDone with a valid tree on success and an invalid one after a cancel or an unreadable
// preset. It isn't called if the browser was deleted before the answer came.
void PresetBrowser::exportPresetCollection (const juce::File& root, const juce::File& folder,
                                            std::function<void (const juce::ValueTree&)> onDone)
{
    const bool inFolder = folder.isDirectory();
    const auto text = inFolder ? "Export all presets from the Category " + folder.getRelativePathFrom (root) + "?"
                               : juce::String ("Export All Presets?");
    juce::Component::SafePointer<PresetBrowser> safeThis (this);

    ask (getResourceHost(), "Export Presets", text, [safeThis, root, folder, inFolder, onDone] (bool ok) {
        if (safeThis == nullptr)
            return;

        if (! ok)
        {
            onDone ({});
            return;
        }

        juce::ValueTree collection (K::PresetCollection);
        const auto scanned = inFolder ? folder : root;

        // Goes through subfolders too and follows symbolic links, but not in circles.
        for (const auto& f : scanned.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        {
            if (! PresetTagCache::isListedPresetFile (f))
                continue;

            juce::String error;
            auto xml = parseCheckedXmlFile (f, error);

            // One unreadable preset ends the whole export, so the receiver doesn't get a partial
            // collection.
            if (xml == nullptr)
            {
                safeThis->showMessage ("Error", "The preset " + f.getFullPathName() + " could not be found", 0);
                onDone ({});
                return;
            }

            // The path is relative to root even when just one folder is scanned: a file Sub in
            // Bass/Deep is stored under "Bass/Deep/Sub". Forward slashes let a collection made on
            // Windows be read on other platforms.
            xml->setAttribute (K::FilePath, f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
            collection.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
        }

        onDone (collection);
    });
}

// Asks twice: whether to import at all, then whether to replace existing files. A cancel of the
// first question ends the import, while a cancel of the second goes on and writes only the files
// that don't exist yet.
void PresetBrowser::importPresetCollection (const juce::File& root, const juce::File& folder, const juce::ValueTree& collection,
                                            std::function<void()> onDone)
{
    const bool inFolder = folder.isDirectory();
    const auto text = inFolder ? "Import all presets from the collection into " + folder.getRelativePathFrom (root) + "?"
                               : juce::String ("Import All Presets from the collection?");
    juce::Component::SafePointer<PresetBrowser> safeThis (this);

    ask (getResourceHost(), "Import Presets", text, [safeThis, root, folder, inFolder, collection, onDone] (bool ok) {
        if (safeThis == nullptr || ! ok || ! collection.isValid())
        {
            if (onDone)
                onDone();
            return;
        }

        ask (safeThis->getResourceHost(), "Replace existing presets",
             "Do you want to replace existing presets? Press Cancel to keep the old ones.",
             [safeThis, root, folder, inFolder, collection, onDone] (bool replace) {
                 if (safeThis == nullptr)
                     return;

                 // Each child raises exactly one of the two counters, so their sum is the number
                 // of children.
                 int imported = 0, skipped = 0;

                 for (const auto& child : collection)
                 {
                     const auto relative = child[K::FilePath].toString();
                     // A ValueTree is a handle to shared data, so the path is taken off a deep
                     // copy; otherwise the caller's collection would lose it. Without the property
                     // the written file holds only the preset itself.
                     auto copy = child.createCopy();
                     copy.removeProperty (K::FilePath, nullptr);
                     auto xml = copy.createXml();

                     juce::File target;

                     // This fills target, which the checks below rely on. A path with a ".." step
                     // is refused even if it would end inside root, as in "Bass/../Lead".
                     if (xml == nullptr || hasParentStep (relative) || ContainedPath::resolve (root, relative, target).failed())
                     {
                         ++skipped;
                         continue;
                     }

                     // When a folder is chosen, only the file name is kept: "Bass/Deep/Sub"
                     // imported into Pads becomes "Pads/Sub". Presets that share a name then meet
                     // at one target, where the later one wins with replace on and the first one
                     // stays otherwise.
                     if (! PresetTagCache::isListedPresetFile (target)
                         || (inFolder && ContainedPath::resolve (folder, target.getFileName(), target).failed()))
                     {
                         ++skipped;
                         continue;
                     }

                     target.getParentDirectory().createDirectory();

                     // An existing file is not touched unless replace is on, and a failed write
                     // counts as skipped.
                     if ((replace || ! target.existsAsFile()) && writeXmlDocument (*xml, target).wasOk())
                         ++imported;
                     else
                         ++skipped;
                 }

                 auto message = juce::String (imported) + " presets were imported from the collection";

                 // With 10 children of which 7 were written, the message names 7 imported and 3
                 // not updated.
                 if (skipped != 0)
                     message << "\n"
                             << skipped << " presets were not updated.";

                 safeThis->showMessage ("Successful", message, 0);

                 if (onDone)
                     onDone();
             });
    });
}
} // namespace norvo
