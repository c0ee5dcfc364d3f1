/*
 * Runs writes of dialog values inside the scopes set on a state, keeps the one installed dialog
 * system behind a lock, and turns a description into a data file and back. Exporting goes from the
 * shown description through exportDescription to DescriptionChunk::write; reading goes from the
 * opened file to DescriptionChunk::read, which hands out a description only after its last check.
 * The system pointer is the one thing shared by the whole process, and it is reached through get
 * and install alone.
 */
#include "ui/dialogs/core/DialogSystem.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/CheckedJson.h"
#include "base/TextValidation.h"

#include <mutex>

namespace norvo::multipage
{
namespace
{
std::mutex& systemLock()
{
    // Made on first use, which C++ guards against two threads arriving together, so a caller that
    // runs during static initialisation finds a finished mutex.
    static std::mutex m;
    return m;
}

std::shared_ptr<DialogSystem>& installedSystem()
{
    static std::shared_ptr<DialogSystem> s;
    return s;
}
} // namespace

void StateBase::writeValues (const std::function<void()>& write) const
{
    if (valueWriteScope)
        valueWriteScope (write);
    else
        write();
}

void StateBase::orderValues (const std::function<void()>& f) const
{
    if (valueOrderScope)
        valueOrderScope (f);
    else
        f();
}

void StateBase::writeValue (const juce::var& object, const juce::Identifier& key, const juce::var& value) const
{
    auto* o = object.getDynamicObject();

    // A value that is no object ends here, before any scope is entered.
    if (o == nullptr)
        return;

    // Holds a reference until the function returns: if it is the last one, the old value's
    // destructor runs after the scope has closed. The lambda below uses this call's locals by
    // reference, so a scope has to run it before it returns.
    const auto replaced = o->getProperty (key);
    writeValues ([&] { o->setProperty (key, value); });
}

std::shared_ptr<DialogSystem> DialogSystem::get()
{
    const std::lock_guard<std::mutex> sl (systemLock());
    // The copy is made under the lock and shares ownership, so a system replaced by a later
    // install lives on until its callers let go.
    return installedSystem();
}

void DialogSystem::install (std::shared_ptr<DialogSystem> system)
{
    const std::lock_guard<std::mutex> sl (systemLock());
    // Passing null uninstalls the system, and get() then answers null.
    installedSystem() = std::move (system);
}

juce::Result DialogSystem::readDataFile (const juce::File& file, juce::var& description) const
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return juce::Result::fail ("Can't open " + file.getFullPathName());

    return DescriptionChunk::read (in, description);
}

juce::Result DialogSystem::exportState (StateBase& state, juce::OutputStream& out) const
{
    const auto description = state.getShownDescription();

    if (description.getDynamicObject() == nullptr)
        return juce::Result::fail ("no dialog is shown to export");

    return exportDescription (description, state, out);
}

juce::Result DialogSystem::exportDescription (const juce::var& description, StateBase&, juce::OutputStream& out) const
{
    return DescriptionChunk::write (description, out);
}

//==============================================================================
juce::Result DescriptionChunk::read (juce::InputStream& in, juce::var& description)
{
    // 12 is the smallest chunk start: 4 bytes of marker and 8 of count. A stream that can't tell
    // its length reports -1 and fails here too.
    if (in.getNumBytesRemaining() < 12)
        return juce::Result::fail ("The data file does not start with a dialog description");

    auto first = in.readInt();

    // Whole data files start with a header of their own; files of the chunk alone do not.
    if (first == fileHeader[0])
    {
        // Starts at 1 because entry 0 was read above. The five ints take 20 bytes, so the marker
        // of a whole data file stands at byte 20.
        for (size_t i = 1; i < std::size (fileHeader); ++i)
            if (in.getNumBytesRemaining() < 4 || in.readInt() != fileHeader[i])
                return juce::Result::fail ("The data file has a damaged header");

        // The header used up bytes the first check had counted, so the room for marker and count
        // is tested again.
        if (in.getNumBytesRemaining() < 12)
            return juce::Result::fail ("The data file does not start with a dialog description");

        first = in.readInt();
    }

    if (first != marker)
        return juce::Result::fail ("The data file does not start with a dialog description");

    const auto numBytes = in.readInt64();

    // The count comes from the file: it is checked against what the file holds before a
    // single byte is allocated for it.
    if (numBytes <= 0 || numBytes > in.getNumBytesRemaining())
        return juce::Result::fail ("Failed to read " + juce::String (numBytes) + " bytes");

    juce::MemoryBlock frame ((size_t) numBytes);

    if (in.read (frame.getData(), (int) numBytes) != (int) numBytes)
        return juce::Result::fail ("Failed to read " + juce::String (numBytes) + " bytes");

    juce::MemoryBlock content;
    zstd::DefaultCompressor compressor;

    if (auto r = compressor.expand (frame, content); r.failed())
        return juce::Result::fail ("The dialog description does not expand: " + r.getErrorMessage());

    // Frames made elsewhere end with the text, those of some writers with a terminating zero.
    auto numTextBytes = content.getSize();

    // Three bytes holding "{}" and a zero become two. The size test comes first, so empty content
    // ends the loop without an index below zero.
    while (numTextBytes > 0 && content[numTextBytes - 1] == 0)
        --numTextBytes;

    const auto text = textFromBytes (content.getData(), numTextBytes);

    if (! text.has_value())
        return juce::Result::fail ("The dialog description is not UTF-8 text");

    juce::var parsed;
    juce::String error;

    if (parseCheckedJson (*text, parsed, error) != JsonFailure::none)
        return juce::Result::fail ("The dialog description is no JSON: " + error);

    if (auto r = checkParts (parsed); r.failed())
        return r;

    // Assigned last, so a failure in any step above leaves the caller's value as it was.
    description = parsed;
    return juce::Result::ok();
}

juce::Result DescriptionChunk::checkParts (const juce::var& description)
{
    // getProperty gives the empty default for a value that is no object, so a JSON array or number
    // at the root fails on "Properties", the first key.
    for (const auto* key : { &DialogKeys::Properties, &DialogKeys::LayoutData, &DialogKeys::StyleData })
        if (description.getProperty (*key, {}).getDynamicObject() == nullptr)
            return juce::Result::fail ("The dialog description has no " + key->toString() + " object");

    return juce::Result::ok();
}

juce::Result DescriptionChunk::write (const juce::var& description, juce::OutputStream& out)
{
    const auto text = juce::JSON::toString (description, true);
    // The byte count leaves out the terminating zero, so frames written here end with the text.
    const juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::MemoryBlock frame;
    zstd::DefaultCompressor compressor;

    if (auto r = compressor.compress (utf8, frame); r.failed())
        return r;

    // The order is the one read() expects, and the count is that of the compressed frame, not the
    // text. The first failed write skips the rest, and what was already written stays in the
    // stream.
    if (! out.writeInt (marker) || ! out.writeInt64 ((juce::int64) frame.getSize()) || ! out.write (frame.getData(), frame.getSize()))
        return juce::Result::fail ("The data file could not be written");

    return juce::Result::ok();
}
} // namespace norvo::multipage
