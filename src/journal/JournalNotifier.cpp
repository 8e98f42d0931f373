/*
 * Hands out the single process-wide JournalNotifier, built on first call and shared by all
 * listeners.
 */
#include "journal/JournalNotifier.h"

JournalNotifier *JournalNotifier::instance()
{
    static JournalNotifier notifier;
    return &notifier;
}
