/*
 * Runs a private Xvfb server for one test and lets the test find, inspect and drive windows on it.
 * The constructor starts the server, reads the display number it prints and connects, leaving a
 * reason in `why` if either step fails. The X-calling methods all share that one connection, so
 * callers check running() before using them. grab copies part of the root window into a
 * Screenshot, whose at and countBlobs work in screen coordinates. Input goes to an xdotool child
 * process per call, run with DISPLAY pointing at this server.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

// pixels is read row by row from the top-left, `width` entries per row, which is the layout at and
// countBlobs index into.
Screenshot::Screenshot(int left, int top, int width, int height, std::vector<Rgb> pixels)
    : x0(left), y0(top), w(width), h(height), data(std::move(pixels)) {}

Rgb Screenshot::at(int x, int y) const {
    // A point outside the shot gives {-1,-1,-1}, which no colour test such as isGreen accepts.
    // Inside, a shot at left 100, top 50, width 10 maps (103,52) to index 2*10+3 = 23.
    if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) {
        return {-1, -1, -1};
    }
    return data[static_cast<std::size_t>((y - y0) * w + (x - x0))];
}

// Counts connected areas with an iterative flood fill, so a large area cannot overflow the call
// stack.
int Screenshot::countBlobs(int top, int bottom, const std::function<bool(const Rgb&)>& test,
                           int minimum) const {
    // Rows are clamped to the shot, so callers may pass a band wider than what was grabbed.
    top = std::max(top, y0);
    bottom = std::min(bottom, y0 + h);
    // One flag per pixel of the whole shot, so a pixel is never counted in two areas.
    std::vector<char> seen(data.size(), 0);
    auto index = [this](int x, int y) { return static_cast<std::size_t>((y - y0) * w + (x - x0)); };
    int blobs = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            if (seen[index(x, y)] || !test(at(x, y))) {
                continue;
            }
            int size = 0;
            std::vector<std::pair<int, int>> stack{{x, y}};
            seen[index(x, y)] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ++size;
                // The 3x3 block includes the pixel itself, but it is already marked seen and is
                // skipped.
                for (int ny = cy - 1; ny <= cy + 1; ++ny) {
                    for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                        // The bounds are checked first so index() is never given a point outside
                        // the shot or the row band.
                        if (ny < top || ny >= bottom || nx < x0 || nx >= x0 + w ||
                            seen[index(nx, ny)] || !test(at(nx, ny))) {
                            continue;
                        }
                        seen[index(nx, ny)] = 1;
                        stack.push_back({nx, ny});
                    }
                }
            }
            // An area smaller than `minimum` stays marked as seen but adds nothing. With minimum
            // 3, a 2x2 square counts as one blob and a lone stray pixel counts as none.
            if (size >= minimum) {
                ++blobs;
            }
        }
    }
    return blobs;
}

namespace {
// Windows come and go while a test looks at them; a request about one that
// has just gone must fail quietly, not end the test.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

XSession::XSession() {
    // Installed before the first connection. Xlib keeps one handler for the whole process.
    XSetErrorHandler(ignoreErrors);
    // With -displayfd 1 the server picks a free display number and writes it to standard output.
    // The fixed 800x600 24-bit screen gives grab its colour layout. -nolisten tcp keeps the server
    // local.
    server = std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", "1",
                                                                     "-screen", "0", "800x600x24",
                                                                     "-nolisten", "tcp"},
                                            std::vector<std::string>{});
    // The first line of output is the display number, so any line is accepted, for up to 20
    // seconds.
    const auto line =
        server->waitForLine([](const std::string&) { return true; }, std::chrono::seconds(20));
    if (!server->started() || !line) {
        why = "Xvfb could not be started";
        return;
    }
    // Stored without the colon. For example "5" becomes ":5" here and "DISPLAY=:5" in
    // displayVariable.
    number = server->output()[*line];
    // Retries up to 100 times, 50 ms apart (about 5 s), in case the server does not accept
    // connections yet.
    for (int attempt = 0; attempt < 100 && display == nullptr; ++attempt) {
        display = XOpenDisplay((":" + number).c_str());
        if (display == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (display == nullptr) {
        why = "the X server started but refused connections";
    }
}

// The body runs before the members are destroyed, so the connection is closed while the server is
// still there.
XSession::~XSession() {
    if (display != nullptr) {
        XCloseDisplay(display);
    }
}

std::string XSession::displayVariable() const {
    return "DISPLAY=:" + number;
}

// Only direct children of the root are searched, and only those that are viewable and whose name
// matches exactly.
std::vector<unsigned long> XSession::windowsNamed(const std::string& name) {
    std::vector<unsigned long> found;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // On failure the result is empty, the same as when no window matches.
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        char* title = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && XFetchName(display, children[i], &title) != 0) {
            if (title != nullptr && name == title) {
                found.push_back(children[i]);
            }
            // Freed only when XFetchName succeeded; Xlib allocated the title.
            XFree(title);
        }
    }
    XFree(children);
    return found;
}

// Polls every 50 ms. Too many matching windows keeps it waiting just as too few does. With
// timeoutMs 0 it returns false without looking.
bool XSession::waitForWindows(const std::string& name, std::size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (windowsNamed(name).size() == count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The attributes give a position relative to the parent, so the window's origin is translated to
// root coordinates. The size is the inside of the window.
std::optional<Geometry> XSession::geometry(unsigned long window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return Geometry{x, y, attributes.width, attributes.height};
}

Screenshot XSession::grab(const Geometry& area) {
    // Waits until the server has handled every earlier request, so the image shows their results.
    XSync(display, False);
    std::vector<Rgb> pixels;
    // Reading from the root shows whatever is on screen there, including anything covering the
    // window.
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        // A zero-sized shot, so at() answers {-1,-1,-1} everywhere and countBlobs finds nothing.
        return Screenshot(area.x, area.y, 0, 0, {});
    }
    pixels.reserve(static_cast<std::size_t>(area.width * area.height));
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            // On the 24-bit screen a pixel is 0xRRGGBB. For example 0x33CC66 gives r 51, g 204, b
            // 102.
            const unsigned long p = XGetPixel(image, x, y);
            pixels.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                              static_cast<int>(p & 0xFF)});
        }
    }
    XDestroyImage(image);
    return Screenshot(area.x, area.y, area.width, area.height, std::move(pixels));
}

bool XSession::xdotool(const std::string& arguments, std::string* out) {
    // The DISPLAY assignment applies to this one command only. 2>&1 sends xdotool's errors into
    // `out` as well.
    const std::string command = displayVariable() + " xdotool " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char buffer[256];
    std::string text;
    // Reads all output before pclose, so the child is never left blocked on a full pipe.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    if (out != nullptr) {
        *out = text;
    }
    // True only when xdotool exits with status 0.
    return pclose(pipe) == 0;
}

bool XSession::click(int x, int y) {
    // --sync waits until the pointer has arrived before button 1 is clicked.
    return xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Keys are typed 60 ms apart, and the single quotes hand the text to xdotool as one argument.
bool XSession::typeText(const std::string& text) {
    // "--" ends the options: text such as "-10" would read as one.
    return xdotool("type --delay 60 -- '" + text + "'");
}

// `keys` is not quoted, so several space-separated key names are pressed in turn.
bool XSession::key(const std::string& keys) {
    return xdotool("key " + keys);
}

// Sends the standard WM_PROTOCOLS / WM_DELETE_WINDOW client message to the window's owner. True
// means only that the message was sent, not that the window closed.
bool XSession::requestClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // Flushed here because no later call may send the queued request.
    XFlush(display);
    return sent != 0;
}
