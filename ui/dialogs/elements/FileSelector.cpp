#include "ui/dialogs/elements/FileSelector.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/MessageBoxWindow.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
struct SystemBrowser : public BetterFileSelector::Browser
{
    void choose (juce::Component&, const juce::String& title, const juce::File& start, const juce::String& wildcard, int flags,
                 std::function<void (juce::File)> done) override
    {
        auto chooser = std::make_shared<juce::FileChooser> (title, start, wildcard);
        chooser->launchAsync (flags, [chooser, done] (const juce::FileChooser& fc) { done (fc.getResult()); });
    }

    void confirm (juce::Component& owner, const juce::String& title, const juce::String& text, std::function<void (bool)> done) override
    {
        if (auto* window = ModalBaseWindow::findFor (&owner))
        {
            MessageBoxWindow::show (*window, title, text, 0, true, std::move (done));
            return;
        }

        juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, text, nullptr,
                                                 juce::ModalCallbackFunction::create ([done] (int r) { done (r != 0); }));
    }
};

bool isNonEmptyFolder (const juce::File& dir)
{
    if (dir.getFullPathName().isEmpty() || ! dir.isDirectory())
        return false;

    return dir.getNumberOfChildFiles (juce::File::findFiles) > 0 || dir.getNumberOfChildFiles (juce::File::findDirectories) > 0;
}
} // namespace

BetterFileSelector::BetterFileSelector (const juce::String& name, const juce::File& initialFile, bool directory, bool saveMode,
                                        const juce::String& wildcardText)
    : FlexboxComponent (simple_css::Selector (simple_css::SelectorType::Class, "fileselector")),
      browser (std::make_shared<SystemBrowser>()),
      directoryMode (directory),
      save (saveMode),
      wildcard (wildcardText),
      currentFile (initialFile)
{
    setName (name);
    addAndMakeVisible (pathField);
    addAndMakeVisible (browseButton);

    simple_css::setBaseStyle (*this, "display: flex; gap: 10px; height: auto; flex-grow: 1;");
    simple_css::setBaseStyle (pathField, "flex-grow: 1; height: 100%;");
    pathField.setTextToShowWhenEmpty (directoryMode ? "No folder selected" : "No file selected", juce::Colour (0x4c000000));
    pathField.setText (currentFile.getFullPathName(), juce::dontSendNotification);

    browseButton.onClick = [this] { browse(); };
    pathField.addListener (this);
}

BetterFileSelector::~BetterFileSelector()
{
    masterReference.clear();
    pathField.removeListener (this);
}

void BetterFileSelector::setCurrentFile (const juce::File& f, juce::NotificationType notification)
{
    if (f.getFullPathName() == currentFile.getFullPathName())
        return;

    currentFile = f;
    pathField.setText (f.getFullPathName(), juce::dontSendNotification);
    fileBroadcaster.sendMessage (notification, f);
}

void BetterFileSelector::focusDialog()
{
    if (auto* d = findParentComponentOfClass<multipage::Dialog>(); d != nullptr && d->isShowing())
        d->grabKeyboardFocus();
}

void BetterFileSelector::browse()
{
    using FB = juce::FileBrowserComponent;
    juce::WeakReference<BetterFileSelector> safe (this);

    if (directoryMode)
    {
        browser->choose (*this, "Select directory", currentFile, wildcard, FB::openMode | FB::canSelectDirectories, [safe] (juce::File dir) {
            if (auto* s = safe.get())
            {
                if (dir != juce::File())
                    s->acceptDirectory (dir);

                s->focusDialog();
            }
        });

        return;
    }

    const auto chooserFlags = save ? (FB::saveMode | FB::canSelectFiles | FB::warnAboutOverwriting) : (FB::openMode | FB::canSelectFiles);

    browser->choose (*this, save ? "Select file to save" : "Select file to open", currentFile, wildcard, chooserFlags, [safe] (juce::File f) {
        if (auto* s = safe.get())
        {
            if (f != juce::File())
                s->setCurrentFile (f, juce::sendNotificationAsync);

            s->focusDialog();
        }
    });
}

void BetterFileSelector::acceptDirectory (const juce::File& dir)
{
    if (! save || ! isNonEmptyFolder (dir))
    {
        setCurrentFile (dir, juce::sendNotificationAsync);
        return;
    }

    juce::WeakReference<BetterFileSelector> safe (this);

    browser->confirm (*this, "Use existing directory",
                      "The directory you've selected is not empty. Press OK to continue anyway or cancel to choose an empty directory",
                      [safe, dir] (bool ok) {
                          auto* s = safe.get();

                          if (s == nullptr)
                              return;

                          if (ok)
                          {
                              s->setCurrentFile (dir, juce::sendNotificationAsync);
                              return;
                          }

                          using FB = juce::FileBrowserComponent;
                          s->browser->choose (*s, "Select directory", s->currentFile, s->wildcard, FB::openMode | FB::canSelectDirectories,
                                              [safe] (juce::File again) {
                                                  if (auto* s2 = safe.get(); s2 != nullptr && again != juce::File())
                                                      s2->acceptDirectory (again);
                                              });
                      });
}

void BetterFileSelector::textEditorReturnKeyPressed (juce::TextEditor&)
{
    const auto text = pathField.getText();

    if (text.startsWithChar ('~') || text.startsWithChar ('/'))
        setCurrentFile (juce::File (text), juce::sendNotificationAsync);
    else if (text.isEmpty())
        setCurrentFile ({}, juce::sendNotificationAsync);

    focusDialog();
}

//==============================================================================
FileSelector::FileSelector (Dialog& dialog, int width, const juce::var& description)
    : LabelledComponent (dialog, width, description, [&description] {
          const bool directory = (bool) description.getProperty (D::Directory, false);
          auto name = description.getProperty (D::Text, {}).toString();

          if (name.isEmpty())
              name = directory ? "Directory" : "File";

          return new BetterFileSelector (name, {}, directory, (bool) description.getProperty (D::SaveFile, false),
                                         description.getProperty (D::Wildcard, {}).toString());
      }())
{
    auto& widget = getSelector();

    if (auto* root = simple_css::CSSRootComponent::find (&dialog))
        root->stateWatcher.registerComponent (&widget.pathField);

    widget.fileBroadcaster.removeDanglingObjects();
    widget.fileBroadcaster.addListener (
        *this,
        [] (FileSelector& fs, juce::File f) {
            // The value's log line may take this selector away, and with it the broadcaster that
            // is delivering, which cannot go inside its own delivery: the write comes after it.
            juce::MessageManager::callAsync ([self = juce::Component::SafePointer<FileSelector> (&fs), f] {
                if (self != nullptr && self->writeState (f.getFullPathName()))
                    self->callOnValueChange ("submit");
            });
        },
        false);

    directoryMode = (bool) description.getProperty (D::Directory, false);
    widget.setVisible (true);
    setSize (width, 32);
    resized();
}

FileSelector::~FileSelector()
{
    masterReference.clear();
}

juce::File FileSelector::fileForText (const juce::String& text)
{
    if (text.startsWithChar ('~') || text.startsWithChar ('/'))
        return juce::File (text);

    return {};
}

void FileSelector::postInit()
{
    if (! runAndStay ([this] { LabelledComponent::postInit(); }))
        return;

    const auto value = getValueFromStateObject();
    auto& widget = getSelector();

    widget.pathField.setFont (Dialog::getDefaultFont (*this).first);

    if (widget.pathField.getLeftIndent() != 8 || widget.pathField.getTopIndent() != 8)
        widget.pathField.setIndents (8, 8);

    juce::File f;

    if (value.isString())
    {
        if (auto* s = rootDialog.getState())
            f = fileForText (s->replaceVariables (value.toString()));
    }
    else if (value.isInt() || value.isInt64())
    {
        // Only the codes of the locations there are: the low bits of a larger number are none.
#if JUCE_WINDOWS
        constexpr auto lastLocation = juce::File::windowsLocalAppData;
#else
        constexpr auto lastLocation = juce::File::globalApplicationsDirectory;
#endif
        if (const auto code = (juce::int64) value; code >= juce::File::userHomeDirectory && code <= lastLocation)
            f = juce::File::getSpecialLocation ((juce::File::SpecialLocationType) code);
    }

    widget.setCurrentFile (f, juce::dontSendNotification);
}

juce::Result FileSelector::checkGlobalState (juce::var)
{
    auto& widget = getSelector();
    auto f = widget.getCurrentFile();
    const auto typed = widget.pathField.getText();

    if (f.getFullPathName().isEmpty() && typed.isNotEmpty())
        f = fileForText (typed);

    const auto path = f.getFullPathName();

    // Only an absolute path makes a folder; the root never counts.
    const bool isRoot = path.isNotEmpty() && f.getParentDirectory() == f;

    if (directoryMode && path.isNotEmpty() && ! isRoot && juce::File::isAbsolutePath (path) && ! f.isDirectory())
        f.createDirectory();

    if (path.isNotEmpty() && ! isRoot && f.exists())
    {
        writeState (path);
        return juce::Result::ok();
    }

    if (! required)
        return juce::Result::ok();

    if ((bool) infoObject.getProperty (D::SaveFile, false) && path.isNotEmpty() && ! isRoot)
        return juce::Result::ok();

    return juce::Result::fail ("You need to select a " + juce::String (directoryMode ? "directory" : "file"));
}

juce::Array<std::pair<juce::Identifier, juce::var>> FileSelector::getDefaultPropertyValues() const
{
    return makeDefaultProperties ({ { D::Directory, true }, { D::ID, "fileId" }, { D::Wildcard, "*.*" }, { D::SaveFile, true } });
}
} // namespace norvo::multipage::factory
