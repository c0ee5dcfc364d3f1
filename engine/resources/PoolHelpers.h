#pragma once

#include "engine/resources/FileHandlerBase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

namespace norvo
{
class PoolBase;

/** References that name pooled resources, the lookup modes and the file decoders of the pools. */
struct PoolHelpers
{
    /** A resolved reference string. Pools key their entries by its hash code. */
    struct Reference
    {
        enum Mode
        {
            Invalid = 0,
            AbsoluteFile,
            ExpansionFile,
            ProjectSampleFile,
            Embedded,
            numModes
        };

        Reference() = default;

        /** Resolves the string against the instance's project and expansion folders. */
        Reference (ResourceHost& host, const juce::String& referenceString, FileHandlerBase::SubDirectoryType type);

        /** Reads back what toVar() wrote; anything else gives an invalid reference. */
        explicit Reference (const juce::var& v);

        /** An embedded reference to an item of the given pool's resource file. */
        static Reference makeEmbedded (const juce::String& referenceString, PoolBase* embeddingPool,
                                       FileHandlerBase::SubDirectoryType type);

        juce::var toVar() const;

        /** Not Invalid, and for an absolute file one that exists and is no folder. */
        bool isValid() const;

        bool operator== (const Reference& other) const noexcept { return hashCode == other.hashCode; }
        bool operator!= (const Reference& other) const noexcept { return hashCode != other.hashCode; }

        /** h = 101 h + c over the code points, wrapping in 64 bits. */
        static juce::int64 hashOf (const juce::String& text) noexcept;

        juce::String reference;
        juce::File file;
        Mode mode = Invalid;
        juce::int64 hashCode = 0;
        PoolBase* embeddingPool = nullptr;
        FileHandlerBase::SubDirectoryType type = FileHandlerBase::numSubDirectories;

        static inline const juce::String projectFolderWildcard { "{PROJECT_FOLDER}" };
        static inline const juce::String sampleFolderWildcard { "{SAMPLE_FOLDER}" };
        static inline const juce::String audioFilesWildcard { "{AUDIO_FILES}" };
        static inline const juce::String expansionWildcardStart { "{EXP::" };
    };

    enum LookupMode
    {
        FindOrLoadWeak = 0,
        FindOrLoadStrong,
        ReloadWeak,
        ReloadStrong
        // Values 4 to 9 have no callers; the predicates below still answer for them.
    };

    static bool searchesPool (LookupMode m) noexcept;
    static bool rereadsEntry (LookupMode m) noexcept;
    static bool keepsEntry (LookupMode m) noexcept;
    static bool mayUseSharedCache (LookupMode m) noexcept { return m != FindOrLoadStrong; }

    /** Reads a whole audio file into the buffer at its own rate and describes its rate and loop.
        Takes ownership of the stream. A stream no format reads, or one whose header is refused,
        leaves both untouched and gives the reason; an empty string when the file was read. */
    static juce::String loadAudioFileWithMetadata (juce::AudioFormatManager& formats, juce::InputStream* stream,
                                                   juce::AudioBuffer<float>& buffer, juce::var& additionalData);

    /** The loop and rate description of a reader's metadata. */
    static void describeAudioFile (const juce::AudioFormatReader& reader, juce::var& additionalData);

    /** Reads a sample map from an XML file stream or a binary tree stream. Takes ownership. */
    static void loadSampleMapFile (juce::InputStream* stream, juce::ValueTree& tree, juce::var& additionalData);

    /** Decodes a PNG or JPEG image from outside (the image types the file handler lists). The data
        is checked before any decoder sees it; a damaged or unsupported image gives a null image
        and the reason in error. */
    static juce::Image decodeImage (juce::InputStream& input, juce::String& error);

    /** Reads a standard MIDI file whose header and track chunks are whole and which is at most
        as large as a sequence takes; otherwise the file is left empty and the reason given. An
        empty string when the file was read. */
    static juce::String readMidiFile (juce::InputStream& input, juce::MidiFile& file);

    /** The bytes of rows x columns items of four bytes (channels of samples, lines of pixels),
        limited to the int range, which very long buffers and large images pass. */
    static int getByteFigure (int rows, int columns) noexcept;

    static void describeSampleMap (const juce::ValueTree& tree, juce::var& additionalData);
    static void describeImage (const juce::Image& image, juce::var& additionalData);
    static void describeMidiFile (const juce::String& id, juce::var& additionalData);

    /** The object held by the value, made first when it holds none. */
    static juce::DynamicObject& getOrCreateObject (juce::var& v);
};

/** The longest side of a placeholder: scripts ask for any size, and no screen shows more. */
constexpr int maxPlaceholderSide = 4096;

/** The size of the placeholder made for the one asked: each side held to [1, maxPlaceholderSide]. */
juce::Rectangle<int> getMissingImagePlaceholderBounds (int width, int height) noexcept;

/** A grey image with a black border and the word "Missing", of that size. */
juce::Image createMissingImagePlaceholder (int width, int height);

} // namespace norvo
