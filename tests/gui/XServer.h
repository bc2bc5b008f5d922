#pragma once
// Windows of this process on the private X display, driven as the desktop drives them. Keys
// are typed as a keyboard types them: the X server's test extension makes the events, so they
// go through the server, the toolkit and the web engine the way real ones do. The display runs
// no window manager, so the test plays its part: giving a window the keyboard, and saying a
// window is full screen.

#include "Support/GRef.h"
#include "tests/support/TestSupport.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace orza::test {

// Gives `window` (shown) the keyboard and waits until the toolkit counts it as active.
inline bool focusWindow(GtkWindow* window)
{
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface))
    return false;
  if (!spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 20))
    return false;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Window xid = gdk_x11_surface_get_xid(surface);
  // Mapped for the toolkit is not yet viewable for the server: the focus is asked for until
  // the window takes it.
  return spinUntil(
      [&] {
        if (gtk_window_is_active(window))
          return true;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable)
          XSetInputFocus(display, xid, RevertToParent, CurrentTime);
        XFlush(display);
        return false;
      },
      20);
}

// Presses and releases `key` with `modifiers` held (each a keysym, such as XK_Control_L), on the
// display of `window`.
inline void pressKey(GtkWindow* window, KeySym key, std::initializer_list<KeySym> modifiers = {})
{
  Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
  for (KeySym modifier : modifiers)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XFlush(display);
}

// Says, as a window manager does through the window's _NET_WM_STATE, whether the shown
// `window` is full screen; the toolkit reads the property back.
inline void setFullscreenState(GtkWindow* window, bool fullscreen)
{
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(display, gdk_x11_surface_get_xid(surface), state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&full), fullscreen ? 1 : 0);
  XFlush(display);
}

} // namespace orza::test
