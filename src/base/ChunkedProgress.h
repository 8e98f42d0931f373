#pragma once

#include "base/Progress.h"

#include <QString>

// Drives the progress panel for operations of up to millions of steps: the bar gets at most
// kMaxSteps steps, each standing for an equal share of the work, so the panel does not handle
// window events half a million times. The bar moves exactly as it would step by step.
class ChunkedProgress
{
public:
    static constexpr qint64 kMaxSteps = 1000;

    ChunkedProgress(Progress &progress, qint64 total, const QString &text)
        : m_progress(progress), m_unitsPerStep(total > kMaxSteps ? (total + kMaxSteps - 1) / kMaxSteps : 1)
    {
        m_progress.showProgress(int((total + m_unitsPerStep - 1) / m_unitsPerStep), text, true);
    }
    // Counts units of work done; steps the panel once per full share.
    void advance(qint64 units = 1)
    {
        m_pending += units;
        while (m_pending >= m_unitsPerStep) {
            m_pending -= m_unitsPerStep;
            m_progress.stepProgress();
        }
    }
    // Steps the last, partial share, so that the bar ends full when the work does.
    void finish()
    {
        if (m_pending > 0)
            m_progress.stepProgress();
        m_pending = 0;
    }
    void restart(qint64 total, const QString &text)
    {
        m_pending = 0;
        m_unitsPerStep = total > kMaxSteps ? (total + kMaxSteps - 1) / kMaxSteps : 1;
        m_progress.showProgress(int((total + m_unitsPerStep - 1) / m_unitsPerStep), text, true);
    }

private:
    Progress &m_progress;
    qint64 m_unitsPerStep;
    qint64 m_pending = 0;
};
