#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// Where the main window opens: its geometry without the frame in the normal state, and whether
// it opens maximised.
struct WindowPlacement {
    QRect rect;
    bool maximized = false;
};

// The size a window opens at when nothing is saved and the screen has room for it.
inline constexpr QSize kPreferredWindowSize{1280, 800};

// The placement for a screen whose available area is `available`, for a window that cannot be
// smaller than `minimum`. A saved placement keeps its size and place as far as they fit the area:
// the size is bounded by the area and the minimum, the window moved inside the area. Without one
// the window takes the preferred size, at most nine tenths of the area and at least the minimum,
// centred. A screen smaller than the minimum gets the window maximised, so it uses all the room
// there is.
WindowPlacement initialWindowPlacement(const std::optional<WindowPlacement> &saved, const QRect &available,
                                       const QSize &minimum);
