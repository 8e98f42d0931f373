#pragma once

#include <QDateTime>

#include <functional>

// The wall clock and the millisecond tick counter of the program. Tests feed both.
namespace Clock {
QDateTime now();
qint64 tickCount();
void setNowSource(std::function<QDateTime()> source); // empty function: the real clock
void setTickSource(std::function<qint64()> source);   // empty function: the real counter
} // namespace Clock
