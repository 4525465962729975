#include "core/sync/OSemaphore.h"

LockResult OSemaphore::Lock()
{
    m_claims.fetch_add(1);
    return m_holder.Lock();
}

void OSemaphore::Unlock()
{
    m_holder.Unlock();
    m_claims.fetch_sub(1);
}

bool OSemaphore::TryLock() noexcept
{
    // The claim count stays above zero from a Lock's announcement to its Unlock, so a hand-over
    // from one holder to a waiting one never looks free; the try on the section settles the
    // rest (a holder that came through TryLock, or a race with a new announcement).
    if (m_claims.load() != 0 || !m_holder.TryLock())
        return false;
    m_claims.fetch_add(1);
    return true;
}
