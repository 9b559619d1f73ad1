// The program's main window on the test's X display, as a window manager sees it: whether it
// is shown, the icons it offers, and the close request a window manager sends when the user
// clicks the close button (WM_DELETE_WINDOW).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace tovrel::testing {

// The program's main window on the display, found by its title.
class X11Window {
 public:
  // Windows come and go under the test; a request on one that went is no failure here.
  X11Window() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  }
  ~X11Window() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool find() {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned n = 0;
    window_ = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &n)) return false;
    for (unsigned i = 0; i < n && window_ == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name != nullptr) {
        if (std::string(name) == "Tovrel") window_ = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return window_ != 0;
  }
  bool shown() {
    XWindowAttributes a;
    return find() && XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable;
  }
  // The sizes of the icons the window offers (_NET_WM_ICON: width, height, pixels, ...).
  std::vector<unsigned long> icon_sizes() {
    std::vector<unsigned long> sizes;
    if (!find()) return sizes;
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1 << 24, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data != nullptr) {
      const auto* v = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i + 1 < n; i += 2 + v[i] * v[i + 1]) sizes.push_back(v[i]);
      XFree(data);
    }
    return sizes;
  }
  // What a window manager sends when the user clicks the close button.
  void request_close() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &e);
    XFlush(display_);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

}  // namespace tovrel::testing
