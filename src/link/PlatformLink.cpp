#include "link/PlatformLink.h"

std::unique_ptr<CommPort> PlatformPortProvider::Open(const QString& location) {
    // A port that opens leaves no reason from an earlier failure behind.
    m_lastError = {};
    return PlatformPort::OpenPath(location, &m_lastError);
}
