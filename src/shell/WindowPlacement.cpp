#include "shell/WindowPlacement.h"

#include <algorithm>

namespace {
// Moves the rectangle inside the area as far as it fits, keeping its top left corner in it.
QRect moveInside(QRect rect, const QRect &area)
{
    const int left = std::max(area.left(), std::min(rect.left(), area.right() - rect.width() + 1));
    const int top = std::max(area.top(), std::min(rect.top(), area.bottom() - rect.height() + 1));
    rect.moveTo(left, top);
    return rect;
}
} // namespace

WindowPlacement initialWindowPlacement(const std::optional<WindowPlacement> &saved, const QRect &available,
                                       const QSize &minimum)
{
    WindowPlacement placement;
    if (!available.isValid() || available.isEmpty()) {
        // No screen known: the minimum size, wherever the saved place was.
        placement.rect = QRect(saved ? saved->rect.topLeft() : QPoint(0, 0), minimum);
        placement.maximized = saved && saved->maximized;
        return placement;
    }
    const bool screenTooSmall = available.width() < minimum.width() || available.height() < minimum.height();
    // Unsaved, the window leaves a margin of the area for its frame and the desktop around it.
    const QSize wanted = saved ? saved->rect.size() : kPreferredWindowSize.boundedTo(available.size() * 0.9);
    const QSize size = wanted.boundedTo(available.size()).expandedTo(minimum);
    if (saved) {
        placement.rect = moveInside(QRect(saved->rect.topLeft(), size), available);
        placement.maximized = saved->maximized || screenTooSmall;
    } else {
        placement.rect = QRect(QPoint(0, 0), size);
        placement.rect.moveCenter(available.center());
        placement.rect = moveInside(placement.rect, available);
        placement.maximized = screenTooSmall;
    }
    return placement;
}
