#pragma once
// What a production-line job is: one command with its arguments and settings, the devices
// it runs on, and what the program around it lends it (ports, the device listing, stops).
// The command line fills it from its options; any other face can fill it the same way.

#include <QString>
#include <QStringList>

#include "link/CommPort.h"
#include "link/DeviceDiscovery.h"
#include "session/CliSession.h"

struct LineJob {
    QString command;        // list, read, write, remove, summary, apply, backup, restore, check
    QStringList arguments;  // what follows the command
    QStringList ports;      // the devices' port locations, in the order given
    bool all = false;       // every matching device plugged in
    bool yes = false;       // confirm overwriting and removing without asking
    int timeoutSeconds = 10;
    int tickMs = 0;      // 0: step as soon as each answer is in
    bool verify = true;  // read every written slot back
    bool checks = true;  // refuse a job whose credentials would fail
    bool keepGoing = false;
    bool force = false;       // backup into a folder that is not empty
    bool exact = false;       // also erase the slots a manifest lists as empty
    int days = 30;            // check: the horizon of "expires soon"
    QStringList slotWrites;   // apply --slot N=FILE, in the order given
    QStringList slotRemoves;  // apply --remove N, in the order given

    // The one port of a job on one device; "" when it is to be found.
    QString Port() const { return ports.size() == 1 ? ports.front() : QString(); }
    // True when the job runs on several devices at once.
    bool SeveralDevices() const { return all || ports.size() > 1; }
};

// What the program lends every run: the ports, the device listing and how a stop is asked.
struct LineEnvironment {
    CommPortProvider& ports;
    DeviceLister& lister;
    SessionStops stops;
};
