#pragma once

#include "child_process.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

// The lit status lights and the vivid mute lamp are green.
inline bool isGreen(const Rgb& p) {
    return p.g > p.r + 60 && p.g > p.b + 60;
}

// A region of the screen as the X server shows it.
class Screenshot {
public:
    Screenshot(int left, int top, int width, int height, std::vector<Rgb> pixels);
    int left() const { return x0; }
    int top() const { return y0; }
    int width() const { return w; }
    int height() const { return h; }
    // Screen coordinates.
    Rgb at(int x, int y) const;
    // Areas of 8-connected pixels that pass `test`, of at least `minimum`
    // pixels, between screen rows `top` and `bottom`.
    int countBlobs(int top, int bottom, const std::function<bool(const Rgb&)>& test,
                   int minimum) const;

private:
    int x0, y0, w, h;
    std::vector<Rgb> data;
};

struct Geometry {
    int x, y, width, height;
};

// A private X server (Xvfb) for one test, with the few things a test does to
// windows: find them, look at them, click and type into them, close them.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool running() const { return display != nullptr; }
    const std::string& failure() const { return why; }
    // "DISPLAY=:n", for the programs under test.
    std::string displayVariable() const;

    // Visible top-level windows whose name is exactly `name`.
    std::vector<unsigned long> windowsNamed(const std::string& name);
    // Waits until exactly `count` such windows exist; false on timeout.
    bool waitForWindows(const std::string& name, std::size_t count, int timeoutMs);
    std::optional<Geometry> geometry(unsigned long window);

    Screenshot grab(const Geometry& area);

    // Input through xdotool, as a user would give it.
    bool click(int x, int y);
    bool typeText(const std::string& text);
    bool key(const std::string& keys);

    // Asks the window to close, as a window manager's close button does.
    bool requestClose(unsigned long window);

private:
    bool xdotool(const std::string& arguments, std::string* out = nullptr);

    std::unique_ptr<ChildProcess> server;
    std::string number;
    std::string why;
    struct _XDisplay* display = nullptr;
};
