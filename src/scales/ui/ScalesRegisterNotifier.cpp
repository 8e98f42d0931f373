/*
 * Hands out the one process-wide notifier, built on its first use as a function-local static.
 */
#include "scales/ui/ScalesRegisterNotifier.h"

ScalesRegisterNotifier *ScalesRegisterNotifier::instance()
{
    static ScalesRegisterNotifier notifier;
    return &notifier;
}
