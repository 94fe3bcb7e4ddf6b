/*
 * Runs the main window against a simulated device on a pty through the real platform port. The
 * test calls the window's timer handlers itself instead of running an event loop: a device scan
 * picks the port, Connect starts the engine, and runUntil interleaves engine ticks, simulator
 * polls and receive ticks until a state is reached.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTableWidget>

#include "DeviceSimulator.h"
#include "QtPrinters.h"
#include "SimulatedPort.h"
#include "app/QuillbankDlg.h"
#include "fakes/FakeDialogServices.h"
#include "link/PlatformLink.h"

// The window as the demo runs it: the real serial port on the simulator's pty, listed as the
// device, with the generated sample set.
TEST(DialogOverSimulator, ConnectsLoadsTheSampleSetAndDisconnects) {
    SimOptions options;
    options.content = SimOptions::Content::Sample;
    DeviceSimulator device(options);
    ASSERT_TRUE(device.Open()) << device.LastError().toStdString();
    PlatformPortProvider ports;
    ListedPortLister lister(device.PortPath());
    FakeDialogServices services;
    // The flag is static, so it also stays off for any later test in the same process.
    CQuillbankDlg::s_bShowRestartReminder = false;
    CQuillbankDlg dlg(ports, services, lister);
    dlg.OnInitDialog();

    dlg.OnTimer(TIMER_DEVICE_SCAN);
    EXPECT_EQ(dlg.SelectedPort().location, device.PortPath());
    EXPECT_FALSE(dlg.SelectedPort().name.startsWith(QStringLiteral("/dev/")));
    dlg.OnBnClickedConnect();
    // Each round is one engine tick, then three 1 ms sleeps each followed by a simulator poll,
    // then one receive tick. At most 3000 rounds, about 9 s of sleeping, before giving up.
    auto runUntil = [&](int state) {
        for (int i = 0; i < 3000 && dlg.State() != state; ++i) {
            dlg.OnTimer(TIMER_ENGINE);
            for (int poll = 0; poll < 3; ++poll) {
                ::usleep(1000);
                device.Poll();
            }
            dlg.OnTimer(TIMER_RECEIVE);
        }
        return dlg.State() == state;
    };
    ASSERT_TRUE(runUntil(STATE_READY));
    EXPECT_TRUE(services.messages.empty());
    // Column 1 of the slot's row in whichever list holds that slot.
    auto cell = [&](int slot) { return dlg.SlotList(SlotListId(slot))->item(SlotRow(slot), 1)->text(); };
    EXPECT_FALSE(cell(0).isEmpty());
    // Slot 0 is expected to show a certificate summary rather than the file-size line the other
    // slots get.
    EXPECT_FALSE(cell(0).startsWith(QStringLiteral("File Size")));  // a certificate summary
    EXPECT_EQ(cell(1), QStringLiteral("File Size : %1Bytes").arg(device.Slot(1).size()));
    EXPECT_EQ(cell(14), QString());

    // A second click on Connect disconnects, and the slot cells are cleared once the engine is
    // closed.
    dlg.OnBnClickedConnect();
    ASSERT_TRUE(runUntil(STATE_CLOSED));
    EXPECT_EQ(cell(0), QString());
    // The simulator rejected no frame during the whole run.
    EXPECT_TRUE(device.FrameErrors().isEmpty()) << device.FrameErrors().join(QLatin1Char('\n')).toStdString();
}
