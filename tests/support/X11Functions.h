/*
 * Looks up Xlib and XTest entry points at run time and keeps them as typed function pointers
 * beside one open display connection. The constructor does all the loading, and get() runs it
 * once, so its callers share the same pointers and the same connection. A library or symbol that
 * cannot be found leaves its pointers null, so a caller tests display and the pointers it needs
 * before using them. The two libraries load separately, so one may be there without the other.
 */
#pragma once

#include <X11/Xlib.h>

#include <dlfcn.h>

namespace brindle::test
{
// The X library's functions the window helpers use, loaded at run time (the test programs do
// not link the X library), with a connection of their own to the display.
struct X11Functions
{
    // The handles from dlopen are kept open: closing one could unload the library and leave the
    // pointers taken from it dangling.
    X11Functions()
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW))
        {
            // Each cast takes its type from the member, so the declarations below are the only
            // statement of a signature. One that differs from Xlib's still compiles and goes wrong
            // at the call.
            openDisplay = (decltype (openDisplay)) dlsym (x11, "XOpenDisplay");
            getImage = (decltype (getImage)) dlsym (x11, "XGetImage");
            sync = (decltype (sync)) dlsym (x11, "XSync");
            sendEvent = (decltype (sendEvent)) dlsym (x11, "XSendEvent");
            flush = (decltype (flush)) dlsym (x11, "XFlush");
            stringToKeysym = (decltype (stringToKeysym)) dlsym (x11, "XStringToKeysym");
            keysymToKeycode = (decltype (keysymToKeycode)) dlsym (x11, "XKeysymToKeycode");
            defaultRootWindow = (decltype (defaultRootWindow)) dlsym (x11, "XDefaultRootWindow");
            queryTree = (decltype (queryTree)) dlsym (x11, "XQueryTree");
            getWindowAttributes = (decltype (getWindowAttributes)) dlsym (x11, "XGetWindowAttributes");
            translateCoordinates = (decltype (translateCoordinates)) dlsym (x11, "XTranslateCoordinates");
            getInputFocus = (decltype (getInputFocus)) dlsym (x11, "XGetInputFocus");
            queryPointer = (decltype (queryPointer)) dlsym (x11, "XQueryPointer");
            internAtom = (decltype (internAtom)) dlsym (x11, "XInternAtom");
            getWindowProperty = (decltype (getWindowProperty)) dlsym (x11, "XGetWindowProperty");
            freeData = (decltype (freeData)) dlsym (x11, "XFree");
            closeDisplay = (decltype (closeDisplay)) dlsym (x11, "XCloseDisplay");
            createSimpleWindow = (decltype (createSimpleWindow)) dlsym (x11, "XCreateSimpleWindow");
            mapWindow = (decltype (mapWindow)) dlsym (x11, "XMapWindow");
            destroyWindow = (decltype (destroyWindow)) dlsym (x11, "XDestroyWindow");
            setInputFocus = (decltype (setInputFocus)) dlsym (x11, "XSetInputFocus");
            pending = (decltype (pending)) dlsym (x11, "XPending");
            nextEvent = (decltype (nextEvent)) dlsym (x11, "XNextEvent");
            // A null name makes Xlib read the DISPLAY variable. The result is null when no server
            // answers.
            display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;
        }

        if (auto* xtest = dlopen ("libXtst.so.6", RTLD_NOW))
        {
            fakeKeyEvent = (decltype (fakeKeyEvent)) dlsym (xtest, "XTestFakeKeyEvent");
            fakeMotionEvent = (decltype (fakeMotionEvent)) dlsym (xtest, "XTestFakeMotionEvent");
            fakeButtonEvent = (decltype (fakeButtonEvent)) dlsym (xtest, "XTestFakeButtonEvent");
        }
    }

    static X11Functions& get()
    {
        // Built at the first call, so a program that never asks opens no connection here.
        static X11Functions f;
        return f;
    }

    Display* (*openDisplay) (const char*) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    // Waits until the server has handled every request sent so far, where flush only sends them
    // off.
    int (*sync) (Display*, Bool) = nullptr;
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush) (Display*) = nullptr;
    // Gives NoSymbol (0) for a name Xlib does not know, and keysymToKeycode gives 0 for a symbol
    // no key carries, so both results need a test before a key is sent.
    KeySym (*stringToKeysym) (const char*) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    Window (*defaultRootWindow) (Display*) = nullptr;
    // The list of children is allocated by Xlib and goes back through freeData, as does the data
    // getWindowProperty returns.
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*getWindowAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    Bool (*translateCoordinates) (Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    int (*getInputFocus) (Display*, Window*, int*) = nullptr;
    Bool (*queryPointer) (Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*getWindowProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*freeData) (void*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Window (*createSimpleWindow) (Display*, Window, int, int, unsigned int, unsigned int, unsigned int, unsigned long, unsigned long) = nullptr;
    int (*mapWindow) (Display*, Window) = nullptr;
    int (*destroyWindow) (Display*, Window) = nullptr;
    int (*setInputFocus) (Display*, Window, int, Time) = nullptr;
    int (*pending) (Display*) = nullptr;
    // Blocks while the queue is empty, so pending is asked first where waiting is not wanted.
    int (*nextEvent) (Display*, XEvent*) = nullptr;
    // The test extension's key event changes the server's own keyboard state, which JUCE reads
    // back for the modifier keys.
    int (*fakeKeyEvent) (Display*, unsigned int, Bool, unsigned long) = nullptr;
    // The first number is the screen, with -1 for the one the pointer is on; then come x, y and a
    // delay in milliseconds.
    int (*fakeMotionEvent) (Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButtonEvent) (Display*, unsigned int, Bool, unsigned long) = nullptr;
    Display* display = nullptr;
};
} // namespace brindle::test
