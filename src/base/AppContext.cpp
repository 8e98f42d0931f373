/*
 * Returns the one program-wide context, built on first call and shared after.
 */
#include "base/AppContext.h"

AppContext &appContext()
{
    static AppContext context;
    return context;
}
