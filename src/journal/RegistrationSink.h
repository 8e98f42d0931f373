#pragma once

#include "journal/Registration.h"

// Where the journal imports hand every registration they store, besides the working journal: the
// long-term archive listens here. The journal knows nothing of the archive; the caller that
// starts an import passes a sink (or none).
//
// The calls follow the import's own transaction steps, so the sink can mirror them:
// beginFile() opens one journal file, endFile() keeps it and dropFile() drops it (a file found
// broken half-way leaves nothing, in the journal or in the sink); commit() is called right before every COMMIT of the
// working journal and must make what it received durable, or throw, in which case the journal
// rolls its batch back and the import fails; undoLastCommit() is called when that journal
// COMMIT then failed, so the sink can take the batch back out. What has not been committed when
// the sink is destroyed is dropped.
class RegistrationSink
{
public:
    virtual ~RegistrationSink() = default;
    // A registration the journal stored (it passed CheckRegistration).
    virtual void add(const TRegistration &registration) = 0;
    virtual void beginFile() = 0;
    virtual void endFile() = 0;
    virtual void dropFile() = 0;
    virtual void commit() = 0;
    virtual void undoLastCommit() = 0;
};
