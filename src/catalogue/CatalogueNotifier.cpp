#include "catalogue/CatalogueNotifier.h"

// One notifier for the process, created on first use; every emit and every connection goes through
// it.
CatalogueNotifier *CatalogueNotifier::instance()
{
    static CatalogueNotifier notifier;
    return &notifier;
}
