#pragma once

#include <new>
#include <utility>

namespace norvo
{
/** A process-wide object that is never destroyed, for objects that others may still use from
    their static destructors. It lives in static storage rather than on the heap: a plain
    `static auto* t = new T()` in a plug-in library leaves its block behind each time a host
    unloads the library, as the only pointer to it goes with the library's data. Declare it as a
    function-local static; with `AtEnd`, give back what the object holds on the heap as the
    program or the library ends.
*/
template <typename T>
class NeverDestroyed
{
public:
    template <typename... Args>
    explicit NeverDestroyed (Args&&... args)
    {
        new (storage) T (std::forward<Args> (args)...);
    }

    T& get() noexcept { return *std::launder (reinterpret_cast<T*> (storage)); }

    NeverDestroyed (const NeverDestroyed&) = delete;
    NeverDestroyed& operator= (const NeverDestroyed&) = delete;

private:
    alignas (T) unsigned char storage[sizeof (T)];
};

/** Calls giveBackRoom (t) as the program or the library ends (declared as a static after t's own).
    It must leave t usable: a late user may still come. */
template <typename T, typename GiveBackRoom>
class AtEnd
{
public:
    AtEnd (T& o, GiveBackRoom g) : t (o), giveBackRoom (std::move (g)) {}
    ~AtEnd() { giveBackRoom (t); }

    AtEnd (const AtEnd&) = delete;
    AtEnd& operator= (const AtEnd&) = delete;

private:
    T& t;
    GiveBackRoom giveBackRoom;
};
} // namespace norvo
