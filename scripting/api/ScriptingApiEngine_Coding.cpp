/*
 * Links scripts to the instance's pooled files, message boxes, global font and packed text. The
 * pool methods go from the controller to its ResourceHost, on to the project's file handler and
 * then to its pools; a null on that way ends the call with no effect or an empty result. Work that
 * belongs to another thread is posted, so a box, a font change or a sample reload may happen after
 * the call has returned. The text methods undo base64 first and the compression second, and give
 * an empty string or undefined where a step fails.
 */
#include "scripting/api/ScriptingApiEngine.h"

#include "engine/core/controller/MessageThreadCalls.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/util/CheckedClone.h"
#include "scripting/api/WholeWalk.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "base/ValueTreeReader.h"
#include "base/CheckedJson.h"
#include "base/Base64Text.h"
#include "engine/data/VariantBuffer.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo::ScriptingApi
{
namespace
{
// The cast gives null for a null controller as well as for one that is no ResourceHost, so callers
// need a single test.
ResourceHost* getHost (MainController* mc)
{
    return dynamic_cast<ResourceHost*> (mc);
}

// The host of a module a posted job found in the job gate: gone or marked, it has none.
ResourceHost* getHost (const ModuleJobGate::ScopedJob& owner)
{
    auto* p = owner.getModule();
    return p != nullptr ? getHost (p->getMainController()) : nullptr;
}
} // namespace

//==============================================================================
juce::var Engine::loadAudioFileIntoBufferArray (const juce::String& reference)
{
    auto* host = getHost (getMainController());
    auto* project = host != nullptr ? host->getProjectFileHandler() : nullptr;

    if (project == nullptr)
        return {};

    // A reference into an expansion is loaded from that expansion's pools; with no expansion
    // found, the project's pools serve.
    auto* handler = host->getExpansionForWildcardReference (reference);
    auto* pools = (handler != nullptr ? handler : project)->getPoolCollection();

    if (pools == nullptr)
        return {};

    const PoolHelpers::Reference ref (*host, reference, FileHandlerBase::AudioFiles);
    const auto entry = pools->getAudioSampleBufferPool().loadFromReference (ref, PoolHelpers::FindOrLoadStrong);

    // Unlike missing pools, which return silently, a file that can't be loaded is reported to the
    // script by its reference.
    if (! entry || entry.getData() == nullptr)
    {
        reportScriptError (getOwningProcessor(), "Can't load audio file ", reference);
        return {};
    }

    // Copies: the pooled samples are shared by every user of the file, so a script that writes
    // into its buffers must not change them for the others.
    const auto& audio = *entry.getData();
    // One buffer per channel: a stereo file of 1000 samples gives an array of two buffers with
    // 1000 values each.
    juce::Array<juce::var> channels;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        auto* b = new VariantBuffer (audio.getNumSamples());

        // A channel without samples skips the copy but still adds its buffer, so the array's size
        // stays the channel count.
        if (audio.getNumSamples() > 0)
            juce::FloatVectorOperations::copy (b->getWritePointer(), audio.getReadPointer (c), audio.getNumSamples());

        channels.add (juce::var (b));
    }

    return channels;
}

namespace
{
PoolCollection* projectPools (MainController* mc)
{
    auto* host = getHost (mc);
    auto* project = host != nullptr ? host->getProjectFileHandler() : nullptr;
    return project != nullptr ? project->getPoolCollection() : nullptr;
}
} // namespace

void Engine::clearSampleMapPool() const
{
    if (auto* pools = projectPools (getMainController()))
        pools->getSampleMapPool().clearData();
}

void Engine::clearMidiFilePool() const
{
    if (auto* pools = projectPools (getMainController()))
        pools->getMidiFilePool().clearData();
}

void Engine::rebuildCachedPools() const
{
    if (auto* pools = projectPools (getMainController()))
    {
        // Clearing comes before loading, so the pool is filled from the data provider alone and
        // keeps no entry that the provider has dropped.
        pools->getSampleMapPool().clearData();
        pools->getSampleMapPool().loadAllFilesFromDataProvider();
        pools->getMidiFilePool().clearData();
        pools->getMidiFilePool().loadAllFilesFromDataProvider();
    }
}

void Engine::loadImageIntoPool (const juce::String& id) const
{
    auto* pools = projectPools (getMainController());

    if (pools == nullptr)
        return;

    using Ref = PoolHelpers::Reference;
    const auto pattern = id.startsWith ("{") ? id : Ref::projectFolderWildcard + id;
    auto& pool = pools->getImagePool();

    // The notifier is held during the loop, so a pattern that fits many images sends one
    // EntryAdded at the end instead of one per image. A return between here and
    // sendHeldNotification would leave it held.
    pool.getNotifier().hold();

    for (const auto& ref : pool.getDataProvider().collectEmbeddedReferences())
        if (ref.reference.matchesWildcard (pattern, false))
            pool.loadFromReference (ref, PoolHelpers::ReloadStrong);

    pool.getNotifier().sendHeldNotification (PoolBase::EntryAdded);
}

// Collects reference strings and asks for no load itself. Loaded files come first, in pool order,
// then the embedded ones whose hash code is not among them: with A and B loaded and B and C
// embedded, the list is A, B, C.
juce::var Engine::loadAudioFilesIntoPool() const
{
    auto* host = getHost (getMainController());
    auto* project = host != nullptr ? host->getProjectFileHandler() : nullptr;
    auto* pools = project != nullptr ? project->getPoolCollection() : nullptr;
    juce::Array<juce::var> references;

    if (pools == nullptr)
        return references;

    auto& pool = pools->getAudioSampleBufferPool();
    juce::Array<juce::int64> listed;

    for (int i = 0; i < pool.getNumLoadedFiles(); ++i)
    {
        const auto ref = pool.getReference (i);
        listed.add (ref.hashCode);
        references.add (ref.reference);
    }

    for (const auto& ref : pool.getDataProvider().collectEmbeddedReferences())
        if (! listed.contains (ref.hashCode))
            references.add (ref.reference);

    return references;
}

void Engine::setGlobalFont (const juce::String& fontName)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // An empty name goes back to the built-in Lato face at height 13. The font is looked up on the
    // calling thread, and the job below carries its own copy.
    const auto font = fontName.isEmpty() ? juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f) : mc->getFontByName (fontName, 14.0f);

    // The interface reads the font while it draws, on the message thread: it changes there.
    auto apply = [font] (MainController& m) {
        // The controller lends its font out by reference and has no setter; only this
        // message-thread job writes it.
        const_cast<juce::Font&> (m.getGlobalFont()) = font;

        // JUCE takes the default sans serif typeface from the look and feel, so text that asks for
        // no special font changes too.
        if (auto* laf = m.getGlobalLookAndFeel())
            laf->setDefaultSansSerifTypeface (font.getTypefacePtr());
    };

    // On the message thread the font has changed when the call returns; from another thread a
    // script can run on for a while with the old one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        apply (*mc);
    else
        callOnMessageThreadLater (*mc, std::move (apply));
}

//==============================================================================
void Engine::showMessageBox (const juce::String& title, const juce::String& markdownMessage, int type)
{
    // The module may go on another thread meanwhile: the job keeps it whole while it shows the box.
    juce::MessageManager::callAsync ([owner = juce::WeakReference<Processor> (getOwningProcessor()), title, markdownMessage, type] {
        const ModuleJobGate::ScopedJob job (owner);

        // If the module went before this message ran, there is no host and the box is dropped
        // without an error.
        if (auto* host = getHost (job))
            host->showMessageWindow (title, markdownMessage, type);
    });
}

// The box is shown by a job on the message thread after the call has returned, and the
// answer goes to the scripting thread: no thread waits for the user while it holds a lock.
void Engine::showYesNoWindow (const juce::String& title, const juce::String& markdownMessage, const juce::var& callback)
{
    // The answer may come long after the call, so the holder keeps its own count on the function:
    // the script may hold no other reference to it.
    WeakCallbackHolder holder (getOwningProcessor(), getScriptEngine(), callback, 1);
    holder.keepCountedReference();

    juce::MessageManager::callAsync ([owner = juce::WeakReference<Processor> (getOwningProcessor()), title, markdownMessage, holder]() mutable {
        const ModuleJobGate::ScopedJob job (owner);
        auto* host = getHost (job);

        if (host == nullptr)
        {
            // With nobody to ask, the callback still gets an answer, the same false as for a
            // cancelled box, so a script that waits for it can go on.
            holder.callWithBool (false);
            return;
        }

        // The inner function takes its own copy of the holder, as this message can end before the
        // user has answered.
        host->showOkCancelWindow (title, markdownMessage, 2, [holder] (bool ok) mutable { holder.callWithBool (ok); });
    });
}

//==============================================================================
void Engine::reloadAllSamples()
{
    auto* mc = getMainController();
    auto* host = getHost (mc);
    auto* project = host != nullptr ? host->getProjectFileHandler() : nullptr;

    if (project == nullptr)
        return;

    // This check runs on the calling thread, before the reload is handed to the loading thread.
    PresetHandler::checkSampleMapReferences (*project);

    mc->getKillStateHandler().deferToThread (
        mc->getMainSynthChain(), [] (Processor* chain) {
            // Returning false goes on to the next module, so the walk does not end at the first
            // sampler it finds.
            forEachHeldModule (chain, [] (Processor& p) {
                if (auto* sampler = dynamic_cast<ModulatorSampler*> (&p))
                    sampler->reloadSampleMap();

                return false;
            });

            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

// Outside text: its byte count is checked before anything is allocated, and every tree goes
// through the checked reader.
juce::String Engine::decodeBase64ValueTree (const juce::String& text)
{
    juce::MemoryBlock bytes;

    if (! Base64Text::decode (text, bytes) || bytes.isEmpty())
        return {};

    juce::String error;
    // Three forms are tried in turn until one gives a valid tree: gzip, then zstd, then plain tree
    // data. The error text is not passed on; the caller sees an empty string.
    auto tree = ValueTreeReader::readGZipped (bytes, error);

    if (! tree.isValid())
    {
        zstd::DefaultCompressor compressor;

        // Both tests are needed: data can expand without an error and still leave no valid tree.
        if (compressor.expand (bytes, tree).failed() || ! tree.isValid())
            tree = ValueTreeReader::read (bytes.getData(), bytes.getSize(), error);
    }

    return tree.isValid() ? tree.toXmlString() : juce::String();
}

juce::var Engine::compressJSON (const juce::var& given) const
{
    // the dialog's values, which another thread writes, are walked in a copy taken in their order
    const auto value = forWholeWalk (given);
    // JSON::toString goes down into nested arrays and objects, so the value is checked before any
    // text is made. A refused value ends the call with an exception, not with the undefined that a
    // failed compression returns.
    throwIfNotCloneable (value, "the object");
    zstd::DefaultCompressor compressor;
    juce::MemoryBlock compressed;

    // The arguments ask for a single line, which leaves less text to compress, and for up to 15
    // decimal places, so doubles lose little of their precision.
    if (const auto r = compressor.compress (juce::JSON::toString (value, true, 15), compressed); r.failed())
    {
        reportScriptError (getOwningProcessor(), "Can't compress the JSON: ", r.getErrorMessage());
        return juce::var::undefined();
    }

    // This is JUCE's own base64 form, which begins with the byte count and a dot: three bytes give
    // text that starts with "3.". Decoders for standard base64 don't read it.
    return compressed.toBase64Encoding();
}

juce::var Engine::uncompressJSON (const juce::String& text)
{
    juce::MemoryBlock bytes;
    juce::String json;

    if (! Base64Text::decode (text, bytes) || bytes.isEmpty())
        return juce::var::undefined();

    zstd::DefaultCompressor compressor;

    if (compressor.expand (bytes, json).failed())
        return juce::var::undefined();

    juce::var result;
    juce::String error;

    // The parser's message stays here: bad base64, failed expansion and refused JSON all reach the
    // script as undefined, which it can tell from a stored null.
    if (parseCheckedJson (json, result, error, JsonLimits::forData()) != JsonFailure::none)
        return juce::var::undefined();

    return result;
}
} // namespace norvo::ScriptingApi
