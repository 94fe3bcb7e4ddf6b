// quillbank-cli on several simulated devices at once, in-process: each device's outcome is
// its own whatever the others do, backups of several go one folder per device and come
// back to the same devices, per-device jobs reach only the devices they name, and the
// journal holds exactly the operations that were done.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <map>

#include "CliRig.h"
#include "SampleSet.h"
#include "certs/SlotFacts.h"

namespace {

SimFault On(FaultKind kind, int command, int slot, int times = 1) {
    return Fault(kind, slot, 0, times, command);
}

// Parses the run's standard output as one JSON document and returns its "devices" array. Output
// that is not JSON, or has no such key, yields an empty array, so size checks on it fail rather
// than crash.
QJsonArray DevicesOf(const CliResult& r) {
    return QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("devices")).toArray();
}

// Each test gets a temporary folder holding three certificate files cut from the sample set. Slot
// 0's and 1's pieces go to server.crt and server.key, and slot 5's goes to ca.crt, so a device is
// expected to end with sample[5] in slot 2.
class Station : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(MakeSampleSlots(sample, error)) << error.toStdString();
        ASSERT_TRUE(WriteAll(Path("server.crt"), sample[0]));
        ASSERT_TRUE(WriteAll(Path("server.key"), sample[1]));
        ASSERT_TRUE(WriteAll(Path("ca.crt"), sample[5]));
    }
    // Stops every device thread before the fixture's members are destroyed, including when an
    // ASSERT ended the test early.
    void TearDown() override { StopAll(); }

    // Starts one device per entry of `faults`, with serial number `serials[i]` ("" for none)
    // and `content`; an empty device holds patterns in slots 0 and 1. The port list names
    // them last first, so that the run has to put them in port order.
    bool StartDevices(const std::vector<std::vector<SimFault>>& faults,
                      const QStringList& serials,
                      SimOptions::Content content = SimOptions::Content::Empty) {
        // Running devices are stopped before the vector drops them. Clearing the lister keeps
        // ports of an earlier case out of this run's device list.
        StopAll();
        sims.clear();
        lister.devices.clear();
        for (size_t i = 0; i < faults.size(); ++i) {
            SimOptions options;
            options.content = content;
            options.faults = faults[i];
            auto sim = std::make_unique<SimThread>(std::move(options));
            // A non-empty slot 0 and 1 gives each apply or restore something to overwrite. It also
            // fixes the value the journal must report as sha256Before for slot 1.
            if (content == SimOptions::Content::Empty) {
                sim->device.SetSlot(0, Pattern(500, 0));
                sim->device.SetSlot(1, Pattern(1218, 1));
            }
            // A device that does not start ends the setup with false. Devices already started stay
            // in `sims` and are stopped by StopAll.
            if (!sim->Start()) return false;
            ComDeviceInfo listed = Device(sim->device.PortPath());
            // QStringList::value returns an empty string past the end. Passing {} leaves every
            // device without a serial number, and {"SN-1"} gives one only to device 0.
            listed.serialNumber = serials.value(static_cast<qsizetype>(i));
            // Inserting at the front reverses the list. Three devices are listed as 2, 1, 0, while
            // Port(i) and the expected results stay in start order.
            lister.devices.insert(lister.devices.begin(), listed);
            sims.push_back(std::move(sim));
        }
        return true;
    }
    // The threads are stopped but kept, because the tests read each device's slots and frame
    // counters after this call.
    void StopAll() {
        for (auto& sim : sims) sim->Stop();
    }
    QString Port(size_t i) const { return sims[i]->device.PortPath(); }
    // Drops the first five characters of the port path, so "/dev/pts/3" becomes "pts/3". This is
    // the prefix the text output puts on each device's lines.
    QString Label(size_t i) const { return Port(i).mid(5); }  // pts/N
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    CliResult Run(const QStringList& arguments) { return RunIn(ports, lister, arguments); }
    // These are the arguments for one apply over every listed device: write slots 0, 1 and 2, then
    // remove slot 5. Callers put --json or --journal in front, since those go before the command.
    QStringList Apply() const {
        return {QStringLiteral("--yes"),
                QStringLiteral("--timeout"),
                QStringLiteral("1"),
                QStringLiteral("--all"),
                QStringLiteral("apply"),
                QStringLiteral("--slot"),
                QStringLiteral("0=") + Path("server.crt"),
                QStringLiteral("--slot"),
                QStringLiteral("1=") + Path("server.key"),
                QStringLiteral("--slot"),
                QStringLiteral("2=") + Path("ca.crt"),
                QStringLiteral("--remove"),
                QStringLiteral("5")};
    }
    // The JSON item of device `i`.
    QJsonObject ItemOf(const CliResult& r, size_t i) const {
        // Matches on the item's "port" field rather than its position. An empty object comes back
        // when no item carries that port.
        for (const QJsonValue& item : DevicesOf(r))
            if (item.toObject().value(QStringLiteral("port")).toString() == Port(i))
                return item.toObject();
        return {};
    }

    QTemporaryDir dir;
    // One entry per device slot, filled by MakeSampleSlots in SetUp; tests compare device slots
    // against it byte for byte.
    std::array<QByteArray, SLOT_COUNT> sample;
    PlatformPortProvider ports;
    FakeDeviceLister lister;
    std::vector<std::unique_ptr<SimThread>> sims;
};

}  // namespace

// A refusing, an unplugged and a silent device fail on their own; the others finish and
// verify, and the exit code is that of the first failed device in port order.
TEST_F(Station, EachDeviceEndsOnItsOwn) {
    using K = FaultKind;
    // `codes` holds one expected exit code per device in start (and so port) order, and `code`
    // holds the whole run's exit code.
    struct Case {
        const char* name;
        std::vector<std::vector<SimFault>> faults;
        std::vector<int> codes;
        int code;
    };
    // In the second case devices 1, 2 and 3 all fail. The run still exits with CLI_REFUSED,
    // because device 1 is the first failure in port order, not the fastest or the worst.
    const Case cases[] = {
        {"all succeed", {{}, {}, {}}, {0, 0, 0}, CLI_OK},
        {"refused piece, unplugged, silent",
         {{}, {On(K::RefuseWrite, 9130, 1)}, {On(K::Vanish, 9130, 2)}, {Fault(K::NoAnswer, -1, 0, -1)}},
         {CLI_OK, CLI_REFUSED, CLI_CONNECTION_LOST, CLI_TIMEOUT},
         CLI_REFUSED},
        {"only the last fails", {{}, {}, {On(K::Vanish, 9130, 0)}}, {0, 0, CLI_CONNECTION_LOST},
         CLI_CONNECTION_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts fresh devices, so faults and slot contents of one case cannot leak
        // into the next.
        ASSERT_TRUE(StartDevices(c.faults, {}));
        const CliResult r = Run(QStringList{QStringLiteral("--json")} + Apply());
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        const QJsonArray devices = DevicesOf(r);
        ASSERT_EQ(devices.size(), static_cast<qsizetype>(sims.size())) << r.out.toStdString();
        // In port order, whatever order the system listed them in.
        for (size_t i = 0; i < sims.size(); ++i)
            EXPECT_EQ(devices[static_cast<qsizetype>(i)].toObject().value(QStringLiteral("port")).toString(),
                      Port(i));
        // Stopped before the slots are read, so no device thread is still changing them.
        StopAll();
        for (size_t i = 0; i < sims.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonObject item = ItemOf(r, i);
            EXPECT_EQ(item.value(QStringLiteral("exitCode")).toInt(), c.codes[i]);
            // "error" must be null exactly for the devices that succeeded and must be set for
            // every failed one.
            EXPECT_EQ(item.value(QStringLiteral("error")).isNull(), c.codes[i] == CLI_OK);
            // A failed device may have written some slots and not others, so only successful
            // devices are checked slot by slot.
            if (c.codes[i] != CLI_OK) continue;
            for (const QJsonValue& slot : item.value(QStringLiteral("slots")).toArray())
                EXPECT_EQ(slot.toObject().value(QStringLiteral("status")).toString(),
                          QStringLiteral("done"));
            EXPECT_EQ(sims[i]->device.Slot(0), sample[0]);
            EXPECT_EQ(sims[i]->device.Slot(1), sample[1]);
            EXPECT_EQ(sims[i]->device.Slot(2), sample[5]);
            // Slot 5 started empty on these devices, and the remove must leave it so.
            EXPECT_TRUE(sims[i]->device.Slot(5).isEmpty());
            // No frame the device received may have been malformed, even while other devices on
            // other threads were failing.
            EXPECT_TRUE(sims[i]->device.FrameErrors().isEmpty());
        }
    }
}

// Text: every line of a device carries its port name; the table names each outcome.
TEST_F(Station, TextLinesCarryThePortAndEndWithATable) {
    // Device 1 has no serial number, because the list has only one entry, and it refuses slot 1.
    // Device 0 is "SN-1".
    ASSERT_TRUE(StartDevices({{}, {On(FaultKind::RefuseWrite, 9130, 1)}}, {QStringLiteral("SN-1")}));
    const CliResult r = Run(Apply());
    EXPECT_EQ(r.code, CLI_REFUSED);
    const QStringList lines = r.Lines();
    // Each device prints four operation lines (slots 0, 1, 2 and remove 5), then one header and
    // one row per device follow. That is 4 + 4 + 3 lines.
    ASSERT_EQ(lines.size(), 4 + 4 + 3) << r.out.toStdString();
    // The two devices' lines may interleave in any order, so each line only has to start with one
    // of the two labels.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i].startsWith(Label(0) + QStringLiteral(":  ")) ||
                    lines[i].startsWith(Label(1) + QStringLiteral(":  ")))
            << lines[i].toStdString();
    // A device that failed still lists the operations it never reached, with the file's size and
    // hash.
    EXPECT_TRUE(lines.contains(Label(1) + QStringLiteral(":  2  write  ") + Path("ca.crt") +
                               QStringLiteral(" (%1 bytes, sha256 %2): not attempted")
                                   .arg(sample[5].size())
                                   .arg(Sha256Hex(sample[5]))));
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("port")));
    EXPECT_TRUE(lines[9].contains(QRegularExpression(QStringLiteral("^%1 +SN-1 +done +[0-9.]+ s$")
                                                         .arg(QRegularExpression::escape(Label(0))))))
        << lines[9].toStdString();
    // Device 1 has no serial number, so its row shows "-". The number in brackets is its exit
    // code, and the row ends with the same reason as the error stream.
    EXPECT_TRUE(lines[10].contains(QRegularExpression(
        QStringLiteral("^%1 +- +failed \\(6\\) +[0-9.]+ s +the device refused a piece for slot 1$")
            .arg(QRegularExpression::escape(Label(1))))))
        << lines[10].toStdString();
    EXPECT_TRUE(r.err.contains(Label(1) + QStringLiteral(": quillbank-cli: the device refused a piece for slot 1")))
        << r.err.toStdString();
}

// A backup of several puts each device in a folder named after its serial number, or its
// port; a restore of that backup gives each device its own, and leaves alone a device it
// holds nothing for.
TEST_F(Station, BackupOfSeveralComesBackToTheSameDevices) {
    // The second device has no serial number, so its folder falls back to the port. The '/' in
    // "SN/C" must not become a folder level.
    const QStringList serials{QStringLiteral("SN-A"), QString(), QStringLiteral("SN/C")};
    ASSERT_TRUE(StartDevices({{}, {}, {}}, serials, SimOptions::Content::Sample));
    const QString folder = Path("station");
    const CliResult backup = Run({QStringLiteral("--all"), QStringLiteral("backup"), folder});
    ASSERT_EQ(backup.code, CLI_OK) << backup.err.toStdString();
    StopAll();
    // Captured after the backup so the restore can be checked against exactly what each device
    // held.
    std::vector<std::array<QByteArray, SLOT_COUNT>> held(3);
    for (size_t i = 0; i < 3; ++i)
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            held[i][static_cast<size_t>(slot)] = sims[i]->device.Slot(slot);
    // "pts/3" becomes "pts_3", the same replacement SafeFileName is tested for.
    const QString portFolder = QString(Label(1)).replace(u'/', u'_');
    QStringList folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.sort();
    // Sorted byte-wise: '-' comes before '_', so "SN-A" precedes "SN_C", and upper-case "SN"
    // precedes lower-case "pts".
    EXPECT_EQ(folders, (QStringList{QStringLiteral("SN-A"), QStringLiteral("SN_C"), portFolder}));
    // A slot's file is named by its two-digit slot number and the piece's name, e.g.
    // "00-server.crt" for slot 0.
    EXPECT_EQ(ReadAll(folder + QStringLiteral("/SN_C/00-server.crt")), held[2][0]);
    EXPECT_EQ(ReadAll(folder + u'/' + portFolder + QStringLiteral("/01-server.key")), held[1][1]);

    // Fresh devices: the two with serial numbers are found again; the third is on another
    // port, as the first ones keep theirs open.
    const std::vector<std::unique_ptr<SimThread>> first = std::move(sims);
    // Leaves the member empty after the move, so the old devices exist only in `first`.
    sims.clear();
    // The new devices hold only the two patterns, so the restore must replace them with the
    // backed-up contents.
    ASSERT_TRUE(StartDevices({{}, {}, {}}, serials));
    const CliResult restore =
        Run({QStringLiteral("--yes"), QStringLiteral("--json"), QStringLiteral("--all"),
             QStringLiteral("--exact"), QStringLiteral("restore"), folder});
    // The whole run reports CLI_NOT_IN_JOB because device 1, without a serial number and on a new
    // port, matches no folder.
    EXPECT_EQ(restore.code, CLI_NOT_IN_JOB) << restore.err.toStdString();
    StopAll();
    // Devices 0 and 2 are matched by serial number and must hold every slot exactly as backed up.
    for (const size_t i : {size_t{0}, size_t{2}}) {
        EXPECT_EQ(ItemOf(restore, i).value(QStringLiteral("exitCode")).toInt(), CLI_OK);
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            EXPECT_EQ(sims[i]->device.Slot(slot), held[i][static_cast<size_t>(slot)]) << i << slot;
    }
    EXPECT_EQ(ItemOf(restore, 1).value(QStringLiteral("exitCode")).toInt(), CLI_NOT_IN_JOB);
    // The unmatched device keeps its own pattern and got no malformed frame, so nothing was
    // written to it.
    EXPECT_EQ(sims[1]->device.Slot(0), Pattern(500, 0));
    EXPECT_TRUE(sims[1]->device.FrameErrors().isEmpty());
}

// A manifest that maps devices: each named device gets its own slots; a device it does not
// name and one it names that is not plugged in are reported and nothing reaches them.
TEST_F(Station, PerDeviceJobsReachOnlyTheDevicesTheyName) {
    // Device 1 has no serial number, so the job has to name it by port. Device 2 is "SN-C", which
    // the job does not name.
    ASSERT_TRUE(StartDevices({{}, {}, {}}, {QStringLiteral("SN-A"), QString(), QStringLiteral("SN-C")}));
    // The job gives SN-A slots 0 and 1 and Port(1) slot 2. It names SN-Z with an empty slot list.
    // Its file names are bare; the files sit in the same temporary folder as job.json.
    const QJsonObject job{
        {QStringLiteral("version"), 1},
        {QStringLiteral("devices"),
         QJsonArray{QJsonObject{{QStringLiteral("serialNumber"), QStringLiteral("SN-A")},
                                {QStringLiteral("slots"),
                                 QJsonArray{QJsonObject{{QStringLiteral("slot"), 0},
                                                        {QStringLiteral("file"), QStringLiteral("server.crt")}},
                                            QJsonObject{{QStringLiteral("slot"), 1},
                                                        {QStringLiteral("file"), QStringLiteral("server.key")}}}}},
                    QJsonObject{{QStringLiteral("port"), Port(1)},
                                {QStringLiteral("slots"),
                                 QJsonArray{QJsonObject{{QStringLiteral("slot"), 2},
                                                        {QStringLiteral("file"), QStringLiteral("ca.crt")}}}}},
                    QJsonObject{{QStringLiteral("serialNumber"), QStringLiteral("SN-Z")},
                                {QStringLiteral("slots"), QJsonArray{}}}}}};
    ASSERT_TRUE(WriteAll(Path("job.json"), QJsonDocument(job).toJson()));
    const CliResult r = Run({QStringLiteral("--yes"), QStringLiteral("--json"), QStringLiteral("--all"),
                             QStringLiteral("apply"), Path("job.json")});
    // An unnamed device and a named but missing one make the run end with CLI_NOT_IN_JOB even
    // though both named devices succeed.
    EXPECT_EQ(r.code, CLI_NOT_IN_JOB) << r.err.toStdString();
    StopAll();
    const QJsonArray devices = DevicesOf(r);
    // There are four items: the three plugged-in devices plus the missing SN-Z.
    ASSERT_EQ(devices.size(), 4);
    EXPECT_EQ(ItemOf(r, 0).value(QStringLiteral("exitCode")).toInt(), CLI_OK);
    EXPECT_EQ(ItemOf(r, 1).value(QStringLiteral("exitCode")).toInt(), CLI_OK);
    EXPECT_EQ(ItemOf(r, 2).value(QStringLiteral("exitCode")).toInt(), CLI_NOT_IN_JOB);
    // The device that is not plugged in comes after all the ports and has a null port.
    const QJsonObject absent = devices[3].toObject();
    EXPECT_EQ(absent.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("SN-Z"));
    EXPECT_TRUE(absent.value(QStringLiteral("port")).isNull());
    EXPECT_EQ(absent.value(QStringLiteral("exitCode")).toInt(), CLI_NOT_IN_JOB);
    EXPECT_EQ(sims[0]->device.Slot(0), sample[0]);
    EXPECT_EQ(sims[0]->device.Slot(1), sample[1]);
    // Only the slots the job names are touched, so slot 2 of device 0 stays empty.
    EXPECT_TRUE(sims[0]->device.Slot(2).isEmpty());
    EXPECT_EQ(sims[1]->device.Slot(2), sample[5]);
    EXPECT_EQ(sims[1]->device.Slot(0), Pattern(500, 0));
    EXPECT_EQ(sims[2]->device.Slot(0), Pattern(500, 0));
    // The unnamed device must not get a single frame, not even a read.
    EXPECT_EQ(sims[2]->device.FramesReceived(), 0);
}

// The journal holds one whole line per slot operation that was attempted and one per
// device, with what each slot held before and after.
TEST_F(Station, JournalHoldsExactlyTheOperationsDone) {
    // Device 0 has serial "SN-0" and succeeds. Device 1, with no serial, refuses slot 1.
    ASSERT_TRUE(StartDevices({{}, {On(FaultKind::RefuseWrite, 9130, 1)}}, {QStringLiteral("SN-0")}));
    const QString journal = Path("journal.jsonl");
    const CliResult r = Run(QStringList{QStringLiteral("--journal"), journal} + Apply());
    EXPECT_EQ(r.code, CLI_REFUSED) << r.err.toStdString();
    StopAll();
    std::map<QString, QStringList> records;  // port -> "slot action outcome" / "device N"
    const QList<QByteArray> lines = ReadAll(journal).split('\n');
    // The file must end with a newline, so that the last record is whole and split() leaves an
    // empty last element.
    ASSERT_TRUE(lines.back().isEmpty());
    // The trailing empty element is skipped.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonObject line = QJsonDocument::fromJson(lines[i], &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        // These keys are on every record, slot or device. A device without a serial number still
        // has the key.
        for (const char* key : {"time", "host", "version", "port", "serialNumber", "command"})
            EXPECT_TRUE(line.contains(QLatin1String(key))) << key;
        const QString port = line.value(QStringLiteral("port")).toString();
        if (line.value(QStringLiteral("record")).toString() == QLatin1String("device")) {
            records[port] << QStringLiteral("device %1").arg(line.value(QStringLiteral("exitCode")).toInt());
            continue;
        }
        const int slot = line.value(QStringLiteral("slot")).toInt();
        // The loop builds "slot action outcome", e.g. "5 remove done", so the whole order of a
        // port's records can be compared at once.
        records[port] << QStringLiteral("%1 %2 %3").arg(slot).arg(
            line.value(QStringLiteral("action")).toString(), line.value(QStringLiteral("outcome")).toString());
        // The value before is the pattern the device started with. The value after is the written
        // piece.
        if (port == Port(0) && slot == 1) {
            EXPECT_EQ(line.value(QStringLiteral("sha256Before")).toString(), Sha256Hex(Pattern(1218, 1)));
            EXPECT_EQ(line.value(QStringLiteral("sha256After")).toString(), Sha256Hex(sample[1]));
            EXPECT_TRUE(line.value(QStringLiteral("verified")).toBool());
            EXPECT_EQ(line.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("SN-0"));
        }
        // A refused write has no value after but carries the same reason the text output shows.
        if (port == Port(1) && slot == 1) {
            EXPECT_TRUE(line.value(QStringLiteral("sha256After")).isNull());
            EXPECT_EQ(line.value(QStringLiteral("reason")).toString(),
                      QStringLiteral("the device refused a piece for slot 1"));
        }
    }
    EXPECT_EQ(records[Port(0)], (QStringList{QStringLiteral("0 write done"), QStringLiteral("1 write done"),
                                             QStringLiteral("2 write done"), QStringLiteral("5 remove done"),
                                             QStringLiteral("device 0")}));
    // Device 1 stops at the refused slot: slot 2 and remove 5 were never attempted and leave no
    // record, and its device record carries exit code 6.
    EXPECT_EQ(records[Port(1)], (QStringList{QStringLiteral("0 write done"), QStringLiteral("1 write failed"),
                                             QStringLiteral("device 6")}));
}

// What a run of several devices refuses before any port is opened.
TEST_F(Station, BadRunsAreRefusedBeforeAnyPortIsOpened) {
    ASSERT_TRUE(StartDevices({{}, {}}, {}));
    // The journal path is a symbolic link to a file that does not exist. The run must refuse it
    // rather than create "elsewhere" through it.
    ASSERT_EQ(::symlink(Path("elsewhere").toLocal8Bit().constData(),
                        Path("linked.jsonl").toLocal8Bit().constData()),
              0);
    struct Case {
        QStringList arguments;
        int code;
        const char* says;
    };
    const QString a = Port(0), b = Port(1);
    // Each case names the exit code and a phrase that must appear in the error stream.
    const Case cases[] = {
        {{QStringLiteral("--all"), QStringLiteral("read"), QStringLiteral("1"), Path("x")},
         CLI_USAGE, "--all does not go with read"},
        {{QStringLiteral("--port"), a, QStringLiteral("--port"), b, QStringLiteral("remove"), QStringLiteral("1")},
         CLI_USAGE, "remove takes one --port"},
        {{QStringLiteral("--all"), QStringLiteral("--port"), a, QStringLiteral("list")},
         CLI_USAGE, "--all and --port exclude each other"},
        {{QStringLiteral("--port"), a, QStringLiteral("--port"), a, QStringLiteral("list")},
         CLI_USAGE, "is given twice"},
        {{QStringLiteral("--all"), QStringLiteral("apply"), QStringLiteral("--slot"), QStringLiteral("0=") + Path("none")},
         CLI_LOCAL_FILE, "no such file"},
        {{QStringLiteral("--all"), QStringLiteral("--journal"), Path("linked.jsonl"), QStringLiteral("list")},
         CLI_LOCAL_FILE, "is a symbolic link"},
        {{QStringLiteral("--all"), QStringLiteral("restore"), Path("nothing")},
         CLI_LOCAL_FILE, "nor in a folder named after one of the devices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliResult r = Run(c.arguments);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    }
    // With nothing listed, --all finds no device.
    lister.devices.clear();
    const CliResult none = Run({QStringLiteral("--all"), QStringLiteral("list")});
    EXPECT_EQ(none.code, CLI_NO_DEVICE);
    StopAll();
    // No case of this test may have reached a device, not even the ones refused only after their
    // files were checked.
    for (const auto& sim : sims) EXPECT_EQ(sim->device.FramesReceived(), 0);
    // Refusing the linked journal must not have created its target.
    EXPECT_FALSE(QFileInfo::exists(Path("elsewhere")));
}
