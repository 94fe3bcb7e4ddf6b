// The production line run in-process over the simulated device, observed as its faces and
// records observe it.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "LinkRig.h"
#include "SimFaults.h"
#include "SimThread.h"
#include "certs/SlotRules.h"
#include "fakes/FakeDeviceLister.h"
#include "line/Runners.h"
#include "line/Station.h"
#include "link/PlatformLink.h"

namespace {

// The station's person and a record in one: answers from a script, every event kept.
class RecordingFace : public LineFace, public SessionDialogs {
public:
    // Called for every question; its answer is the question's.
    std::function<bool(const QString&)> answer = [](const QString&) { return true; };
    // Each entry is built by SlotChanged; for example a finished, unverified write to slot 2 that
    // came before the end reads "2 write done before", and the tests compare the whole list in
    // order.
    QStringList changes;  // "SLOT ACTION outcome[ verified][ before]"
    // Fraction and step word as they arrived, so a test can check that fractions never fall and
    // that the expected words come in order.
    std::vector<std::pair<double, QString>> progress;
    // Every text given through Tell, TellAboutFile or ShowMessageBox; the tests print it when a
    // run ends with the wrong code.
    QStringList told;
    DeviceOutcome outcome;
    bool started = false;
    // What KeepsSlots answers; it is false unless a test sets it.
    bool keepsSlots = false;

    void DeviceStarted(const LineDevice&) override { started = true; }
    void Progress(const LineDevice&, double fraction, const QString& step) override {
        progress.emplace_back(fraction, step);
    }
    // A single arg call with four values fills %2 to %5 in one pass, so a percent sign inside the
    // action text is not replaced again.
    void SlotChanged(const LineDevice&, const SlotChange& change) override {
        changes << QStringLiteral("%1 %2 %3%4%5")
                       .arg(change.slot)
                       .arg(change.action,
                            change.done ? QStringLiteral("done") : QStringLiteral("failed"),
                            change.verified ? QStringLiteral(" verified") : QString(),
                            change.before ? QStringLiteral(" before") : QString());
    }
    // Only the latest outcome is kept; the command result is not recorded.
    void DeviceEnded(const LineDevice&, const DeviceOutcome& ended, const CommandResult&) override {
        outcome = ended;
    }
    bool KeepsSlots() const override { return keepsSlots; }
    // The face is also the session's dialogs, so each question the run asks goes through Confirm
    // and the scripted answer.
    SessionDialogs& Dialogs(const LineDevice&) override { return *this; }

    bool Confirm(const QString& question) override { return answer(question); }
    void Tell(const QString& text) override { told << text; }
    void TellAboutFile(const QString& file, const QString& what) override {
        told << file + QStringLiteral(": ") + what;
    }
    // Records the text and always answers IdOk, so no message box stops a run.
    int ShowMessageBox(const QString& text, const QString&, unsigned) override {
        told << text;
        return MsgBox::IdOk;
    }
    // No file is ever chosen; the jobs pass their files as arguments instead.
    bool ChooseOpenFile(const QString&, const QString&, QString&) override { return false; }
    bool ChooseSaveFile(const QString&, const QString&, QString&) override { return false; }
    void OpenDocument(const QString&) override {}
};

// Each row of a test makes a new device with StartDevice and resets the face, and Run stops the
// device, so rows share only the temporary directory.
class LineTest : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The device holds slots 0 and 1, and `faults`.
    void StartDevice(std::vector<SimFault> faults = {}) {
        // Faults go to the simulator before it starts, so they apply from the first frame.
        SimOptions options;
        options.faults = std::move(faults);
        sim = std::make_unique<SimThread>(std::move(options));
        // Slots 0 and 1 are filled before Start, so every row begins with 500 bytes in slot 0 and
        // 1218 bytes in slot 1.
        sim->device.SetSlot(0, Pattern(500, 0));
        sim->device.SetSlot(1, Pattern(1218, 1));
        ASSERT_TRUE(sim->Start());
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Writing under a name already used replaces that file's contents, which the checked-bytes
    // test relies on.
    QString File(const char* name, const QByteArray& bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    }
    // Runs `job` on the device (on its port unless `port` is false) with `runner`.
    int Run(LineJob job, JobRunner runner, bool port = true) {
        // With port false the job keeps the ports it was built with, which is how the no device
        // row reaches the device lookup.
        if (port) job.ports = {sim->device.PortPath()};
        const Station station(job, std::move(runner));
        const LineEnvironment environment{ports, lister, {}};
        const StationRun ran = station.Run(environment, face, {});
        // The device is stopped before the code is returned, so the next row can start its own.
        sim->Stop();
        return ran.Code();
    }

    QTemporaryDir dir;
    PlatformPortProvider ports;
    FakeDeviceLister lister;
    std::unique_ptr<SimThread> sim;
    RecordingFace face;
};

// Arguments go in the order slot, then file; yes is set so runs ask nothing, and rows that test a
// question clear it.
LineJob Job(const char* command, const char* slot = nullptr, const QString& file = QString()) {
    LineJob job;
    job.command = QString::fromLatin1(command);
    if (slot != nullptr) job.arguments << QString::fromLatin1(slot);
    if (!file.isEmpty()) job.arguments << file;
    job.yes = true;
    return job;
}

// Turns the rows' literal lists into QStringList so they compare directly with what the face
// recorded.
QStringList Texts(const std::vector<const char*>& texts) {
    QStringList list;
    for (const char* text : texts) list << QString::fromLatin1(text);
    return list;
}

// Each run reports its slots as they change and how far it has come, in order, with the
// words the station window shows.
TEST_F(LineTest, ADeviceRunReportsEachSlotAndItsProgress) {
    struct Row {
        const char* name;
        std::function<LineJob(LineTest&)> job;
        JobRunner runner;
        std::vector<const char*> changes;
        std::vector<const char*> steps;  // among the progress words, in this order
    };
    const std::vector<Row> rows = {
        {"write",
         [](LineTest& t) { return Job("write", "2", t.File("c.crt", Pattern(3000, 7))); },
         RunWrite,
         {"2 write done before"},
         {"loading slot 2", "writing slot 2"}},
        {"apply",
         [](LineTest& t) {
             LineJob job = Job("apply");
             job.checks = false;
             job.slotWrites = {QStringLiteral("3=") + t.File("a.crt", Pattern(2100, 3)),
                               QStringLiteral("0=") + t.File("b.crt", Pattern(90, 4))};
             job.slotRemoves = {QStringLiteral("1")};
             return job;
         },
         RunApply,
         {"0 write done verified before", "1 remove done before", "3 write done verified before"},
         {"loading slot 0", "writing slot 0", "verifying slot 0", "removing slot 1",
          "writing slot 3", "verifying slot 3"}},
        {"backup",
         [](LineTest& t) { return Job("backup", nullptr, t.Path("saved")); },
         RunBackup,
         {"0 save done before", "1 save done before"},
         {"loading slot 0", "loading slot 14"}},
        {"remove",
         [](LineTest&) { return Job("remove", "1"); },
         RunRemove,
         {"1 remove done before"},
         {"removing slot 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Assigning a fresh face also puts the default answer back, so one row's script cannot
        // leak into the next.
        face = RecordingFace();
        face.keepsSlots = true;
        StartDevice();
        // ASSERT stops the whole test on a wrong code, since the recorded changes would mean
        // nothing.
        ASSERT_EQ(Run(row.job(*this), row.runner), CLI_OK) << face.told.join(u'\n').toStdString();
        EXPECT_TRUE(face.started);
        EXPECT_EQ(face.changes, Texts(row.changes));
        EXPECT_EQ(face.outcome.code, CLI_OK);
        EXPECT_TRUE(face.outcome.ran);
        const QStringList steps = Texts(row.steps);
        // Fractions must not fall and must stay at or below 1.0.
        double last = 0;
        qsizetype next = 0;
        for (const auto& [fraction, step] : face.progress) {
            EXPECT_GE(fraction, last) << step.toStdString();
            EXPECT_LE(fraction, 1.0);
            last = fraction;
            // The expected words only have to appear as a subsequence: for backup, any steps
            // between "loading slot 0" and "loading slot 14" are skipped, and if "loading slot 14"
            // never comes, next stays at 1 and the message names it.
            if (next < steps.size() && step == steps[next]) ++next;
        }
        EXPECT_EQ(next, steps.size()) << "missing: " << steps.value(next).toStdString();
    }
}

// What a job checked is what reaches the device, even when its file changes afterwards
// (here while the overwrite question waits).
TEST_F(LineTest, AJobWritesTheBytesItChecked) {
    // 1500 bytes that the job reads and checks before anything is written.
    const QByteArray checked = Pattern(1500, 9);
    struct Row {
        const char* name;
        std::function<LineJob(const QString& file)> job;
        JobRunner runner;
    };
    const std::vector<Row> rows = {
        {"write", [](const QString& file) { return Job("write", "0", file); }, RunWrite},
        {"apply",
         [](const QString& file) {
             LineJob job = Job("apply");
             job.checks = false;
             job.slotWrites = {QStringLiteral("0=") + file};
             return job;
         },
         RunApply},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        face = RecordingFace();
        const QString file = File("server.crt", checked);
        // While the overwrite question waits, the file is replaced by 700 other bytes; the device
        // must still receive the 1500 checked ones.
        face.answer = [&](const QString&) {
            File("server.crt", Pattern(700, 5));
            return true;
        };
        StartDevice();
        LineJob job = row.job(file);
        job.yes = false;  // the question before overwriting slot 0
        EXPECT_EQ(Run(job, row.runner), CLI_OK) << face.told.join(u'\n').toStdString();
        EXPECT_EQ(sim->device.Slot(0), checked);
    }
}

// A run that fails says why as a value, whoever told it on the way.
TEST_F(LineTest, AFailedRunEndsWithItsReason) {
    // answer is given to every question; port false leaves the job without the simulator's port;
    // code must match both Run's result and the reported outcome.
    struct Row {
        const char* name;
        std::vector<SimFault> faults;
        std::function<LineJob(LineTest&)> job;
        JobRunner runner;
        bool answer;
        bool port;
        int code;
        QString reason;
    };
    const std::vector<Row> rows = {
        {"empty slot",
         {},
         [](LineTest& t) { return Job("read", "5", t.Path("x")); },
         RunRead,
         true,
         true,
         CLI_EMPTY_SLOT,
         QString::fromLatin1(NO_DATA_MESSAGE)},
        {"declined overwrite",
         {},
         [](LineTest& t) {
             LineJob job = Job("write", "1", t.File("k.key", Pattern(40, 1)));
             job.yes = false;
             return job;
         },
         RunWrite,
         false,
         true,
         CLI_CANCELLED,
         QStringLiteral("not confirmed")},
        {"refused piece",
         {Fault(FaultKind::RefuseWrite, 3)},
         [](LineTest& t) {
             LineJob job = Job("apply");
             job.slotWrites = {QStringLiteral("3=") + t.File("c.crt", Pattern(100, 2))};
             job.checks = false;
             return job;
         },
         RunApply,
         true,
         true,
         CLI_REFUSED,
         QStringLiteral("the device refused a piece for slot 3")},
        {"no device",
         {},
         [](LineTest&) { return Job("list"); },
         RunList,
         true,
         false,
         CLI_NO_DEVICE,
         QStringLiteral("no device found (looking for %1); use --port to name a port")
             .arg(QString::fromUtf16(DEVICE_HARDWARE_ID))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        face = RecordingFace();
        // The lambda holds a reference to the row, which lives until the loop moves on, after Run
        // has returned.
        face.answer = [&](const QString&) { return row.answer; };
        StartDevice(row.faults);
        // Run stops the device itself, so a failing row still leaves no simulator running for the
        // next one.
        EXPECT_EQ(Run(row.job(*this), row.runner, row.port), row.code);
        EXPECT_EQ(face.outcome.code, row.code);
        // The reason is compared as a value, apart from whatever the face was told during the run.
        EXPECT_EQ(face.outcome.reason, row.reason);
    }
}

}  // namespace
