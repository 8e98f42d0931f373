/*
 * A process-wide notifier whose batches form a stack through m_outer: registerChanged marks the
 * innermost batch or emits at once when there is none, and an ending batch hands its mark to an
 * outer batch of the same source or emits changed itself.
 */
#include "scales/ScalesRegisterNotifier.h"

ScalesRegisterNotifier *ScalesRegisterNotifier::instance()
{
    static ScalesRegisterNotifier notifier;
    return &notifier;
}

void ScalesRegisterNotifier::registerChanged()
{
    ScalesRegisterNotifier *notifier = instance();
    if (notifier->m_innermost)
        notifier->m_innermost->m_changed = true;
    else
        emit notifier->changed(nullptr);
}

ScalesRegisterNotifier::Batch::Batch(QObject *source) : m_outer(instance()->m_innermost), m_source(source)
{
    if (!m_source && m_outer)
        m_source = m_outer->m_source;
    instance()->m_innermost = this;
}

ScalesRegisterNotifier::Batch::~Batch()
{
    ScalesRegisterNotifier *notifier = instance();
    // Batches must end in reverse order of creation, as scoped locals do, since the stack is
    // restored from this one's m_outer.
    notifier->m_innermost = m_outer;
    if (!m_changed)
        return;
    if (m_outer && m_outer->m_source == m_source)
        m_outer->m_changed = true;
    else
        emit notifier->changed(m_source);
}
