#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace norvo
{
/** The float buffer of the scripting layer: a reference-counted block of samples that a var holds
    as an object, so scripts, slider packs and display buffers share one memory without copying.
    Script methods report failures by throwing a String with the message. */
class VariantBuffer : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VariantBuffer>;

    // Owns numSamples cleared samples (none for 0 or less).
    explicit VariantBuffer (int numSamples);

    // Refers to memory it does not own; a null pointer gives an empty buffer.
    VariantBuffer (float* dataToReferTo, int numSamples);

    ~VariantBuffer() override;

    static bool isBuffer (const juce::var& v);
    static VariantBuffer* getBuffer (const juce::var& v);

    /** The samples a reader may read, published as one atomic: a view rebound to another length
        of the memory it already spans only changes this, so a reader on another thread checks
        its index against the length it read once. Any thread: allocates nothing, takes no lock. */
    int getSize() const noexcept;
    float* getWritePointer() noexcept
    {
        if (getSize() <= 0)
            return nullptr;

        setNotClear();
        return memoryStart();
    }

    const float* getReadPointer() const noexcept { return getSize() > 0 ? memoryStart() : nullptr; }

    /** The samples as an audio buffer of numSamples, at most the memory this buffer spans (read
        getSize() once and pass it): a view of them, no copy, made without allocating. */
    juce::AudioSampleBuffer getAudioBuffer (int numSamples) const noexcept;

    // Marks the samples as written, for a caller about to write them through getWritePointer().
    void setNotClear() noexcept
    {
        buffer.setNotClear();
        shownClear.store (false, std::memory_order_relaxed);
    }

    // A script's element read and write: relaxed atomics, as the buffer may view memory another
    // thread writes meanwhile; a bad index throws the script's error.
    juce::var getSample (int index) const;
    float loadSample (int index) const;
    void setSample (int index, float value);
    float& operator[] (int index);

    // Makes this buffer a view of source's samples from offset on (numSamples -1: up to the end),
    // keeping source alive while the view exists. A reader on another thread meanwhile reads the
    // memory shown before or the new one, which must then outlive the read (see keepAlongside).
    void referToData (VariantBuffer* source, int offset, int numSamples = -1);

    /** Keeps other alive while this buffer lives: for a copy that takes the place of another in a
        view that readers on other threads read, as one of them may still read the one before. */
    void keepAlongside (Ptr other) noexcept { keptAlongside = std::move (other); }

    // Makes this buffer a view of memory it does not own; a null pointer empties it.
    void referToMemory (float* data, int numSamples);

    juce::String getDescription() const;

    /** For a buffer whose samples another thread writes (a display's read buffer): every script
        write into it, or into a view of it, then throws the script's error. Set before the buffer
        is handed out. */
    void setReadOnly() noexcept { readOnly = true; }
    bool isReadOnly() const noexcept { return readOnly; }

    /** For a buffer whose samples another thread stores as relaxed atomics while scripts read
        them (a display's read buffer): every read of its samples here, and in a view of it,
        loads them so too. Set before the buffer is handed out. */
    void setWrittenElsewhere() noexcept { writtenElsewhere.store (true, std::memory_order_relaxed); }
    bool isWrittenElsewhere() const noexcept { return writtenElsewhere.load (std::memory_order_relaxed); }

    /** One owner's share of the writes of more than one sample, for readers that read the
        samples as one set (a slider pack's, which may show the buffer beside another pack): a
        whole write runs between enter() and exit() of every share the buffer lists, so each
        owner's readers see the samples from before the write or after it, never part of each.
        The shares are entered in the order of their owners' addresses, which every writer that
        enters more than one owner's edit keeps, so no two of them wait for each other. The owner
        keeps its share alive while the buffer lists it. */
    class WholeWrites
    {
    public:
        explicit WholeWrites (const void* ownerToOrderBy) noexcept : owner (ownerToOrderBy) {}
        virtual ~WholeWrites() = default;

        virtual void enter() noexcept = 0;
        virtual bool tryEnter() noexcept = 0;
        virtual void exit() noexcept = 0;

        const void* getOwner() const noexcept { return owner; }

        // Whether o's edits come after this one's in the order every writer keeps.
        bool comesBefore (const WholeWrites& o) const noexcept { return std::less<const void*>() (owner, o.owner); }

        WholeWrites (const WholeWrites&) = delete;
        WholeWrites& operator= (const WholeWrites&) = delete;

    private:
        friend class VariantBuffer;
        const void* const owner;

        // The buffer's next share, in order; changed under the buffer's owner lock's write side.
        std::atomic<WholeWrites*> next { nullptr };
    };

    /** Lists w among the shares this buffer's whole writes (and those of views without shares of
        their own, see getOwnerBearer) run inside from now on: a write under way is waited for, so
        a writer that began before runs outside w. Call it holding no owner's edit, as such a
        write may wait for one; allocates nothing. Returns the buffer this one's writes went
        through until now when that was another (a view that listed no share), else nullptr. */
    const VariantBuffer* addWholeWrites (WholeWrites& w) noexcept;

    /** Takes w off the list, waiting for a write under way inside it: later writes no longer
        reach its owner, which may then let w go. Holding no owner's edit; allocates nothing. */
    void removeWholeWrites (WholeWrites& w) noexcept;

    // Takes every share off, as removeWholeWrites does, for a view pointed at another buffer.
    void clearWholeWrites() noexcept;

    /** Waits for a write under way inside the edit of any listed share but mine: for an owner
        that has just listed mine and is about to show the buffer, beside which an owner's writer
        that found its own share alone may still write. Holding no owner's edit. */
    void waitForWritesBesides (const WholeWrites& mine) noexcept;

    /** Waits for a whole write under way through bearer (what addWholeWrites returned): one that
        picked it before this buffer listed a share, and so enters none of this buffer's owners.
        Holding no owner's edit and no hold of bearer's shares. */
    static void waitForWritesThrough (const VariantBuffer& bearer) noexcept;

    /** Whether this buffer, or one it views, lists any share: whether a pack shows it, or the
        memory it views. A read of atomics, no lock. */
    bool isShownByAnOwner() const noexcept { return getOwnerBearer().wholeWrites.load (std::memory_order_acquire) != nullptr; }

    /** Whether w is the one share listed: a read of two atomics, no lock. Called inside w's owner's
        edit, where a share listed meanwhile waits for that edit before its owner shows the buffer. */
    bool isWrittenWholeOnlyThrough (const WholeWrites& w) const noexcept
    {
        return wholeWrites.load (std::memory_order_acquire) == &w && w.next.load (std::memory_order_acquire) == nullptr;
    }

    /** The buffer's shares held where they are, for an owner's writer that must enter the others'
        edits too: tries the owner lock's read side once, never waiting (see isHeld), as the writer
        may hold its own edit then. */
    class HeldShares
    {
    public:
        explicit HeldShares (const VariantBuffer& b) noexcept : buffer (b), scope (b.ownerLock) {}

        bool isHeld() const noexcept { return scope.hasReadAccess(); }

        // Calls f (share) for each listed share, in order; only while held.
        template <typename F>
        void forEach (F&& f) const
        {
            for (auto* w = buffer.wholeWrites.load (std::memory_order_acquire); w != nullptr; w = w->next.load (std::memory_order_acquire))
                f (*w);
        }

        bool lists (const WholeWrites& share) const noexcept
        {
            bool found = false;
            forEach ([&] (const WholeWrites& w) { found = found || &w == &share; });
            return found;
        }

    private:
        const VariantBuffer& buffer;
        const SpinReadWriteLock::TryReadScope scope;
    };

    /** The samples as a writer on another thread stores into them, as atomics: unlike
        getWritePointer(), it leaves the clear flag alone, which that thread's readers read. */
    float* getSamplesToStoreInto() const noexcept { return getSize() > 0 ? memoryStart() : nullptr; }

    /** Hands f (offset, samples, n) the samples from start on, count > 0 of them, within the
        buffer: in place, or, for memory written elsewhere, loaded one by one into pieces on the
        stack, so a buffer of a script's own is read as fast as before. */
    template <typename F>
    void readSamples (int start, int count, F&& f) const
    {
        const float* data = getReadPointer() + start;

        if (! isWrittenElsewhere())
        {
            f (0, data, count);
            return;
        }

        walkInPieces (count, [&] (int done, float* piece, int n) {
            loadEach (data + done, piece, n);
            f (done, piece, n);
        });
    }

    /** Hands f (offset, samples, n) the samples from start on to change, count > 0 of them,
        within the buffer: in place for a buffer of a script's own, or, for memory read elsewhere
        (a slider pack's values, which the audio thread loads meanwhile), loaded into pieces on
        the stack and stored back one by one as atomics, the clear flag left alone. Call
        checkWritable() first. */
    template <typename F>
    void changeSamples (int start, int count, F&& f)
    {
        float* data = memoryStart() + start;

        if (! isWrittenElsewhere())
        {
            setNotClear();
            f (0, data, count);
            return;
        }

        for (;;)
        {
            // Picked again under its lock, as runInsideOwnersOf does.
            const auto& bearer = getOwnerBearer();
            const SpinReadWriteLock::ReadScope held (bearer.ownerLock);

            if (&getOwnerBearer() != &bearer)
                continue;

            const VariantBuffer* bearers[] = { &bearer };

            runInsideEach<1> (bearers, 1, [&] {
                walkInPieces (count, [&] (int done, float* piece, int n) {
                    loadEach (data + done, piece, n);
                    f (done, piece, n);

                    for (int i = 0; i < n; ++i)
                        std::atomic_ref<float> (data[done + i]).store (piece[i], std::memory_order_relaxed);
                });
            });

            return;
        }
    }

    // The most samples a pack's readers read as one set: what a change made aside stores at once.
    static constexpr int wholeStretch = 1024;

    /** The copies a change made aside works in (64 KB for 16 buffers): made before the thread
        that changes runs, as that may be a host's audio thread with a small stack. */
    template <int maxBuffers>
    struct AsideRoom
    {
        float samples[maxBuffers][wholeStretch];
    };

    /** Hands f (channels, numBuffers, n) the first count samples of each of buffers (numBuffers
        at most maxBuffers, each checked writable and at least count long) to change together: in
        place while none is read elsewhere, else in pieces, each buffer read elsewhere loaded into
        a piece on the stack and stored back one by one as atomics, its clear flag left alone.
        Allocates nothing, on any thread. Without aside, f runs inside the edits of the buffers'
        owners (see WholeWrites), which an owner's other writers wait for. A caller whose f may
        reach an owner's locks of its own (a network's functions, which may resize a pack they
        process) passes room it made beforehand, which no other change uses meanwhile: f then
        changes copies there, wholeStretch samples at a time, and each stretch is stored back
        inside the owners' edits at once, so their readers still see the samples from before or
        after it. */
    template <int maxBuffers, typename F>
    static void changeSamplesOfEach (VariantBuffer* const* buffers, int numBuffers, int count, F&& f, AsideRoom<maxBuffers>* aside = nullptr)
    {
        float* data[maxBuffers];
        bool anyReadElsewhere = false;

        for (int i = 0; i < numBuffers; ++i)
        {
            data[i] = buffers[i]->memoryStart();
            anyReadElsewhere = anyReadElsewhere || buffers[i]->isWrittenElsewhere();

            if (! buffers[i]->isWrittenElsewhere())
                buffers[i]->setNotClear();
        }

        if (! anyReadElsewhere || count <= 0)
        {
            f (data, numBuffers, count);
            return;
        }

        if (aside == nullptr)
            runInsideOwnersOf<maxBuffers> (buffers, numBuffers, [&] { changeInPieces<maxBuffers> (buffers, data, numBuffers, count, f); });
        else
            changeAsideThenStore<maxBuffers> (buffers, data, numBuffers, count, f, aside->samples);
    }

    /** Whether changeSamplesOfEach needs room aside for these buffers: whether any is read elsewhere. */
    static bool needRoomAside (VariantBuffer* const* buffers, int numBuffers) noexcept
    {
        return std::any_of (buffers, buffers + numBuffers, [] (const VariantBuffer* b) { return b->isWrittenElsewhere(); });
    }

    /** Keeps a buffer's length while C++ code holds plain pointers to its samples past a call
        that may run a script (a network's processing, whose synchronous cable functions do):
        a change of its length meanwhile is the script's error, as while a view shows it. It also
        keeps the buffer: a script that drops its last reference meanwhile leaves it to the end. */
    class KeptLength
    {
    public:
        explicit KeptLength (VariantBuffer* b = nullptr) noexcept { keep (b); }
        ~KeptLength() { release(); }

        void keep (VariantBuffer* b) noexcept
        {
            release();
            kept = b;

            if (kept != nullptr)
                kept->numViews.fetch_add (1, std::memory_order_relaxed);
        }

    private:
        void release() noexcept
        {
            if (kept != nullptr)
                kept->numViews.fetch_sub (1, std::memory_order_relaxed);

            kept = nullptr;
        }

        Ptr kept;

        JUCE_DECLARE_NON_COPYABLE (KeptLength)
    };

    // Copies count samples from start on into destination, as readSamples reads them.
    void copySamplesTo (float* destination, int start, int count) const;

    // Throws the script's error for a read-only buffer; called before a script's write.
    void checkWritable() const;

    // Keeps only the first numSamples samples of a buffer that owns its data.
    void shrink (int numSamples);

    // The shift operators of the interpreter: this >> destination and this << source.
    void copyInto (VariantBuffer& destination) const;
    void copyFrom (const VariantBuffer& source);

    juce::String toBase64() const;
    bool fromBase64 (const juce::String& text);

    float getMagnitude (int start, int count) const;
    float getRMSLevel (int start, int count) const;
    juce::Range<float> getPeakRange (int start, int count) const;
    int indexOfPeak (int start, int count) const;
    void normalise();
    juce::String toCharString (int numCharacters, juce::Range<float> valueRange) const;
    Ptr trim (int startCut, int endCut) const;

    /** The global "Buffer" object of a script: creates buffers and hands out views from a fixed
        stack, so views cost no allocation. */
    class Factory : public juce::DynamicObject
    {
    public:
        Factory();

        static constexpr int stackSize = 64;

        // Throws the script's error text when the arguments don't allow a view.
        juce::var referTo (const juce::var::NativeFunctionArgs& args);

    private:
        juce::ReferenceCountedArray<VariantBuffer> stack;
    };

    static constexpr int maxBase64Samples = 44100;

private:
    template <int maxBuffers, typename F>
    static void changeInPieces (VariantBuffer* const* buffers, float* const* data, int numBuffers, int count, F& f)
    {
        constexpr int pieceSize = 128;
        float pieces[maxBuffers][pieceSize];
        float* channels[maxBuffers];

        for (int done = 0; done < count; done += pieceSize)
        {
            const int n = juce::jmin (pieceSize, count - done);

            for (int i = 0; i < numBuffers; ++i)
            {
                channels[i] = buffers[i]->isWrittenElsewhere() ? pieces[i] : data[i] + done;

                if (channels[i] == pieces[i])
                    loadEach (data[i] + done, pieces[i], n);
            }

            f (channels, numBuffers, n);

            for (int i = 0; i < numBuffers; ++i)
                if (channels[i] == pieces[i])
                    for (int s = 0; s < n; ++s)
                        std::atomic_ref<float> (data[i][done + s]).store (pieces[i][s], std::memory_order_relaxed);
        }
    }

    template <int maxBuffers, typename F>
    static void changeAsideThenStore (VariantBuffer* const* buffers, float* const* data, int numBuffers, int count, F& f, float (*aside)[wholeStretch])
    {
        constexpr int pieceSize = 128;
        float* channels[maxBuffers];
        bool isAside[maxBuffers];

        for (int i = 0; i < numBuffers; ++i)
            isAside[i] = buffers[i]->isWrittenElsewhere();

        for (int start = 0; start < count; start += wholeStretch)
        {
            const int length = juce::jmin (wholeStretch, count - start);

            for (int i = 0; i < numBuffers; ++i)
                if (isAside[i])
                    loadEach (data[i] + start, aside[i], length);

            for (int done = 0; done < length; done += pieceSize)
            {
                for (int i = 0; i < numBuffers; ++i)
                    channels[i] = isAside[i] ? aside[i] + done : data[i] + start + done;

                f (channels, numBuffers, juce::jmin (pieceSize, length - done));
            }

            runInsideOwnersOf<maxBuffers> (buffers, numBuffers, [&] {
                for (int i = 0; i < numBuffers; ++i)
                    if (isAside[i])
                        for (int s = 0; s < length; ++s)
                            std::atomic_ref<float> (data[i][start + s]).store (aside[i][s], std::memory_order_relaxed);
            });
        }
    }

    /** Runs g inside the edits of the owners of buffers read elsewhere, holding each such buffer's
        shares where they are: the buffers' owner locks in address order, then every share's edit
        in the owners' order, so two threads writing the same buffers never wait for each other. */
    template <int maxBuffers, typename G>
    static void runInsideOwnersOf (VariantBuffer* const* buffers, int numBuffers, G&& g)
    {
        const VariantBuffer* held[maxBuffers];
        const VariantBuffer* again[maxBuffers];

        // A view's bearer is picked before its lock is held: a pack may take the view meanwhile
        // (which then waits only for writes through the bearer picked before), so the bearers
        // are picked again under the locks, and the locks taken again while they differ.
        for (bool done = false; ! done;)
        {
            const int numHeld = pickBearers (buffers, numBuffers, held);

            holdingOwners (held, numHeld, [&] {
                done = pickBearers (buffers, numBuffers, again) == numHeld && std::equal (held, held + numHeld, again);

                if (done)
                    runInsideEach<maxBuffers> (held, numHeld, g);
            });
        }
    }

    // The bearers of the buffers read elsewhere, each once, in address order; returns how many.
    static int pickBearers (VariantBuffer* const* buffers, int numBuffers, const VariantBuffer** bearers) noexcept
    {
        int numPicked = 0;

        for (int i = 0; i < numBuffers; ++i)
            if (auto* b = &buffers[i]->getOwnerBearer(); buffers[i]->isWrittenElsewhere() && std::find (bearers, bearers + numPicked, b) == bearers + numPicked)
                bearers[numPicked++] = b;

        std::sort (bearers, bearers + numPicked, std::less<const VariantBuffer*>());
        return numPicked;
    }

    template <typename G>
    static void holdingOwners (const VariantBuffer* const* buffers, int numBuffers, G&& g)
    {
        if (numBuffers == 0)
        {
            g();
            return;
        }

        const SpinReadWriteLock::ReadScope held (buffers[0]->ownerLock);
        holdingOwners (buffers + 1, numBuffers - 1, g);
    }

    /** The buffer whose owner this one's whole writes go through: itself when it has one, else
        the nearest buffer it views that has one, so a view follows its source to the pack that
        shows the source now. Read on the writing thread, which is the one that points the view. */
    const VariantBuffer& getOwnerBearer() const noexcept
    {
        const auto* b = this;

        while (b->wholeWrites.load (std::memory_order_acquire) == nullptr && b->referencedBuffer != nullptr)
            b = b->referencedBuffer.get();

        return *b;
    }

    /** Runs g inside the edit of every share the buffers list (their owner locks held), entered
        one at a time in the owners' order across the lists; a share listed twice is entered
        twice, as an owner's edit is re-entrant on its thread. */
    template <int maxBuffers, typename G>
    static void runInsideEach (const VariantBuffer* const* buffers, int numBuffers, G&& g)
    {
        struct Exits
        {
            const VariantBuffer* const* buffers;
            int numBuffers;

            ~Exits()
            {
                for (int i = 0; i < numBuffers; ++i)
                    for (auto* w = buffers[i]->wholeWrites.load (std::memory_order_acquire); w != nullptr; w = w->next.load (std::memory_order_acquire))
                        w->exit();
            }
        };

        WholeWrites* next[maxBuffers];

        for (int i = 0; i < numBuffers; ++i)
            next[i] = buffers[i]->wholeWrites.load (std::memory_order_acquire);

        for (;;)
        {
            int first = -1;

            for (int i = 0; i < numBuffers; ++i)
                if (next[i] != nullptr && (first < 0 || next[i]->comesBefore (*next[first])))
                    first = i;

            if (first < 0)
                break;

            next[first]->enter();
            next[first] = next[first]->next.load (std::memory_order_acquire);
        }

        const Exits exits { buffers, numBuffers };
        g();
    }

    // Hands g (done, piece, n) a stack array for each piece of count samples.
    template <typename G>
    static void walkInPieces (int count, G&& g)
    {
        constexpr int pieceSize = 256;
        float piece[pieceSize];

        for (int done = 0; done < count; done += pieceSize)
            g (done, piece, juce::jmin (pieceSize, count - done));
    }

    static void loadEach (const float* samples, float* into, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            into[i] = std::atomic_ref<float> (const_cast<float&> (samples[i])).load (std::memory_order_relaxed);
    }

    void addMethods();
    void setOwnedSize (int numSamples);
    void letGoOfSource() noexcept;
    [[noreturn]] void throwIndexError (const char* what, int index) const;
    bool isCleared() const noexcept { return shownClear.load (std::memory_order_relaxed); }
    juce::Range<float> rangeOf (int start, int count) const;
    float loadUnchecked (int index) const noexcept;

    // Readers read the memory through memoryStart(), never through buffer, which a view
    // re-pointed meanwhile rewrites: its start, span and clear flag are published as atomics.
    float* memoryStart() const noexcept { return shownStart.load (std::memory_order_acquire); }
    void publishMemory (int numSamples) noexcept;

    // Spans all the memory the buffer may show; for a shared view only size changes.
    juce::AudioSampleBuffer buffer;
    std::atomic<float*> shownStart { nullptr };
    std::atomic<int> shownSpan { 0 };
    std::atomic<bool> shownClear { true };
    std::atomic<int> size { 0 };
    Ptr keptAlongside;
    bool readOnly = false;
    std::atomic<bool> writtenElsewhere { false };

    // The first of the shares, in order; a write holds the lock's read side while it uses them,
    // a change of the list its write side.
    std::atomic<WholeWrites*> wholeWrites { nullptr };
    mutable SpinReadWriteLock ownerLock;
    Ptr referencedBuffer;

    // The views that show this buffer's memory: while there are any, its length stays.
    std::atomic<int> numViews { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (VariantBuffer)
};
} // namespace norvo
