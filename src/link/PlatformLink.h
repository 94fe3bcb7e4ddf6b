#pragma once
// The serial port and the device listing of the system being built for: termios and
// QSerialPortInfo on Linux, the Win32 communications calls and SetupAPI on Windows.

#include <QString>
#include <memory>

#include "link/CommPort.h"

#ifdef _WIN32
#include "link/SetupApiLister.h"
#include "link/Win32Port.h"
using PlatformPort = Win32Port;
using PlatformDeviceLister = SetupApiLister;
#else
#include "link/QtDeviceLister.h"
#include "link/TermiosPort.h"
using PlatformPort = TermiosPort;
using PlatformDeviceLister = QtDeviceLister;
#endif

// Opens the system's serial ports, and keeps why the last one could not be opened.
class PlatformPortProvider : public CommPortProvider {
public:
    std::unique_ptr<CommPort> Open(const QString& location) override;
    PortOpenError LastOpenError() const override { return m_lastError; }

private:
    PortOpenError m_lastError;
};
