/*
 * Gives the wall clock and a millisecond counter, each replaceable by a function set from tests;
 * an empty function means the real source.
 */
#include "base/Clock.h"

#include <QElapsedTimer>

namespace {
std::function<QDateTime()> &nowSource()
{
    static std::function<QDateTime()> source;
    return source;
}
std::function<qint64()> &tickSource()
{
    static std::function<qint64()> source;
    return source;
}
} // namespace

QDateTime Clock::now()
{
    return nowSource() ? nowSource()() : QDateTime::currentDateTime();
}

qint64 Clock::tickCount()
{
    if (tickSource())
        return tickSource()();
    // Started on the first call made without a source, so the counter counts from that call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

void Clock::setNowSource(std::function<QDateTime()> source)
{
    nowSource() = std::move(source);
}
void Clock::setTickSource(std::function<qint64()> source)
{
    tickSource() = std::move(source);
}
