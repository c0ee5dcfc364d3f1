#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "scripting/api/LinkedModule.h"
#include "norvoscript/ScriptingObject.h"

#include <array>

namespace norvo
{
class ModulatorSampler;

namespace ScriptingObjects
{
/** "Sample": a script's handle of one sound of a sampler. It keeps the sound alive, also after
    the sound left its map, and reads and writes its sample-map properties by index or name
    (sound["Root"] and sound[2] are the same). Its 23 indexes have no "ReleaseStart" and no
    "NumQuarters", so they differ from the sampler object's from "LowerVelocityXFade" on.
    A handle made without a sound gives every default. Scripting thread; duplicateSample
    suspends the audio for a bounded time, and replaceAudioFile reloads with the voices killed.
*/
class ScriptingSamplerSound : public ConstScriptingObject,
                              public AssignableObject
{
public:
    static constexpr int numPropertyIds = 23;

    /** The sampler's link is shared with its handle's other sounds (makeSharedLink), so that a
        sound made in a realtime callback lists nothing there. */
    ScriptingSamplerSound (Processor* owner, SharedLinkedModule sampler, ModulatorSamplerSound::Ptr sound);
    ~ScriptingSamplerSound() override;

    juce::Identifier getObjectName() const override { return "Sample"; }
    bool objectDeleted() const override { return sound == nullptr; }
    bool objectExists() const override { return sound != nullptr; }
    juce::String getDebugName() const override { return "Sample"; }

    /** The file name. The debug value and the entries are read on any thread: the debugger
        reads them on the message thread while the script sets the properties on its own, under
        the script lock when it is free at once, else as they were read last. */
    juce::String getDebugValue() const override;

    /** One entry per property, read anew each time, and the custom properties once made. */
    int getNumChildElements() const override;
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    static const std::array<juce::Identifier, numPropertyIds>& getPropertyIds();

    void assign (int index, const juce::var& newValue) override { set (index, newValue); }
    juce::var getAssignedValue (int index) const override { return get (index); }
    int getCachedIndex (const juce::var& indexExpression) const override;

    /** The property as an integer ("FileName" as its text); void without a sound. */
    juce::var get (int index) const;
    void set (int index, const juce::var& newValue);
    void setFromJSON (const juce::var& object);

    /** [start, end] of what the property allows; void without a sound. */
    juce::var getRange (int index) const;
    bool refersToSameSample (const juce::var& other) const;

    /** Takes the sound out of its sampler's map: the map removes it with the voices killed. The
        handle keeps the sound. */
    void deleteSample();

    /** The whole audio of every microphone position (left and right of a stereo one), read on
        the calling thread from its file or its section of the monolith; [] without a sound. */
    juce::var loadIntoBufferArray() const;
    static juce::var readBuffers (ModulatorSampler* sampler, const ModulatorSamplerSound& sound);

    /** Adds a copy of the sound to the end of the map, with the audio suspended (waiting at most
        about a second for that) and the sample lock held; a handle of the copy, void without the
        sampler or a sound. */
    juce::var duplicateSample();

    /** Writes the buffers (one per channel, position by position, all of one length) into the
        positions' files in their own formats. Everything is checked and written aside first, so
        that a refusal or a failed write changes no file; then the files are replaced together
        and the streams reload, with the voices killed. Monolith positions are refused. */
    bool replaceAudioFile (const juce::var& buffers);

    /** The rate of the first position's sample, read from it once; -1 when it cannot be read,
        void without a sound. */
    juce::var getSampleRate() const;

    /** This handle's own object, made on first use; not saved with the map. */
    juce::var getCustomProperties();

    ModulatorSamplerSound* getSound() const noexcept { return sound.get(); }

private:
    const MainController* getScriptController() const;

    juce::var customObject;
    SharedLinkedModule ownerSampler;
    ModulatorSamplerSound::Ptr sound;
    mutable LastScriptRead<juce::String> debugValue;
    mutable LastScriptRead<bool> debugHasCustomObject;
};
} // namespace ScriptingObjects
} // namespace norvo
