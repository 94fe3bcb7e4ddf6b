/*
 * Drives the slot engine for the command line. Each command call targets a slot, checks that the
 * engine accepts the request, asks any question through the dialogs, starts the engine's flow and
 * waits until the engine is idle. The engine reports each transaction end through
 * OnTransactionEnded into m_ends. Target clears that list, so each call judges only the reports of
 * its own request. Verdict turns the first failing report into an exit code and a line. Otherwise
 * it requires a Done report on the slot for every expected transaction. Connect runs first; Load,
 * Read, Write, Remove and ReadBack follow on the open session.
 */
#include "session/CliSession.h"

#include <QFileInfo>
#include <algorithm>

#include "certs/SlotRules.h"
#include "session/PortFailure.h"

namespace {
// A failed transaction as an exit code and a line; CLI_OK for anything else.
SessionResult Failure(const TransactionEnd& end) {
    // Refusals are worded by transaction; a Read refusal falls to the generic line. For example,
    // {Write, Refused, 3} gives CLI_REFUSED with "the device refused a piece for slot 3".
    // PortFailed and ConnectionLost do not name the slot, and Done returns CLI_OK.
    const QString slot = QString::number(end.slot);
    switch (end.outcome) {
        case Outcome::Done:
            return {};
        case Outcome::Refused:
            switch (end.transaction) {
                case Transaction::Open:
                    return {CLI_REFUSED, QStringLiteral("the device refused to open slot ") + slot};
                case Transaction::Write:
                    return {CLI_REFUSED,
                            QStringLiteral("the device refused a piece for slot ") + slot};
                case Transaction::Close:
                    return {CLI_REFUSED,
                            QStringLiteral("the device refused to close slot ") + slot};
                case Transaction::Remove:
                    return {CLI_REFUSED, QStringLiteral("the device did not remove slot ") + slot};
                default:
                    return {CLI_REFUSED,
                            QStringLiteral("the device refused a request for slot ") + slot};
            }
        case Outcome::Malformed:
            return {CLI_REFUSED,
                    QStringLiteral("the device sent a malformed answer for slot ") + slot};
        case Outcome::LocalFileError:
            return {CLI_LOCAL_FILE,
                    QStringLiteral("the local file could not be read while slot %1 was written")
                        .arg(slot)};
        case Outcome::PortFailed:
            return {CLI_PORT_FAILED, QStringLiteral("the port failed")};
        case Outcome::ConnectionLost:
            return {CLI_CONNECTION_LOST, QStringLiteral("the connection was lost")};
    }
    return {};
}
}  // namespace

CliSession::CliSession(CommPortProvider& ports, SessionDialogs& dialogs, PortChoice port,
                       SessionPace pace, SessionStops stops)
    : CSlotEngine(ports, dialogs),
      m_portProvider(ports),
      m_dialogs(dialogs),
      m_port(std::move(port)),
      m_pace(pace),
      m_stops(std::move(stops)) {
    ResetEngineMembers();
    // Each session counts its failed reads on its own, as a program of its own would: the
    // sessions of several devices run side by side.
    CountReadErrorsOnItsOwn();
}

// Disconnecting here closes the port and any half-written local file even when a command returns
// early.
CliSession::~CliSession() {
    Disconnect();
}

// The request's own result is ignored: WaitUntilIdle decides. After an idle load, the lowest slot
// still pending is where a malformed answer stopped it. For example, if slot 4's answer was bad,
// the message names slot 4 and the session stays connected.
SessionResult CliSession::Connect(const SlotSet& needed) {
    m_needed = needed;
    m_ends.clear();
    static_cast<void>(RequestConnect(needed));
    const SessionResult result = WaitUntilIdle(QStringLiteral("connecting and reading the slots"));
    if (!result.ok()) return result;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (SlotStatus(slot) == SLOT_PENDING)
            return {CLI_REFUSED,
                    QStringLiteral("the device's answer for slot %1 was malformed; the "
                                   "slots from there on were not read")
                        .arg(slot)};
    }
    return {};
}

// A refused Open means the slot is empty, not a failure. The slot is then added to m_needed either
// way, so Loaded reports it once the engine marks it done.
SessionResult CliSession::Load(int slot) {
    bool refusedOpen = false;
    const SessionResult read = ReadBack(slot, refusedOpen);
    if (!read.ok() && !refusedOpen) return read;
    m_needed.set(static_cast<size_t>(slot));
    return {};
}

// A slot the command never asked for is false here, even if the engine shows it as done.
bool CliSession::Loaded(int slot) const {
    return slot >= 0 && slot < SLOT_COUNT && m_needed.test(static_cast<size_t>(slot)) &&
           SlotStatus(slot) == SLOT_DONE;
}

// The bytes are copied into an owned QByteArray, so the result stays valid whatever the engine
// does to the slot afterwards.
QByteArray CliSession::SlotCopy(int slot) const {
    const std::span<const std::uint8_t> bytes = SlotBytes(slot);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Earlier reports are dropped before the slot changes, so a new request is never judged by the
// ends of an old one.
void CliSession::Target(int slot) {
    m_ends.clear();
    static_cast<void>(SelectSlot(slot));
}

// The order of checks matters: an empty slot is reported before the file is examined, and an
// existing file is only replaced after a yes. The engine gets the absolute path, and success needs
// both a Read and a Close confirmed on the slot.
SessionResult CliSession::Read(int slot, const QString& file) {
    Target(slot);
    if (!AcceptsSlotRequests(*this))
        return {CLI_LOCAL_FILE, QStringLiteral("cannot write ") + LocalFileError(), {}};
    if (!SlotHoldsData(*this, slot))
        return Told(CLI_EMPTY_SLOT, QString::fromLatin1(NO_DATA_MESSAGE));
    // The name is used as given: a script gets exactly the file it named.
    const QFileInfo info(file);
    if (info.isDir()) return ToldAboutFile(file, QStringLiteral("is a folder"));
    if (info.exists() && !m_dialogs.Confirm(file + QStringLiteral(" exists. Replace it?")))
        return Declined();
    if (StartReadFile(slot, info.absoluteFilePath()) != StartRefusal::None)
        return {CLI_LOCAL_FILE, QStringLiteral("cannot write ") + LocalFileError(), {}};
    return Complete(slot, QStringLiteral("reading the slot"),
                    {Transaction::Read, Transaction::Close});
}

// The size check comes after the overwrite question. Only the file's name goes to the engine; the
// bytes already read are what is sent.
SessionResult CliSession::Write(int slot, const QByteArray& bytes, const QString& file) {
    Target(slot);
    if (!AcceptsSlotRequests(*this))
        return {CLI_LOCAL_FILE, QStringLiteral("cannot read ") + file, {}};
    if (AsksBeforeWrite(*this, slot) && !m_dialogs.Confirm(QString::fromLatin1(OVERWRITE_QUESTION)))
        return Declined();
    if (!FitsSlot(bytes.size()))
        return Told(CLI_LOCAL_FILE, QString::fromLatin1(TOO_LARGE_MESSAGE));
    // The engine's record names the file as a file upload would.
    if (StartWriteBytes(slot, bytes, QFileInfo(file).absoluteFilePath()) != StartRefusal::None)
        return {CLI_LOCAL_FILE, QStringLiteral("cannot read ") + file, {}};
    return Complete(slot, QStringLiteral("writing the slot"),
                    {Transaction::Write, Transaction::Close});
}

SessionResult CliSession::Remove(int slot) {
    Target(slot);
    // Refusals here carry an exit code only, with no line.
    if (!AcceptsSlotRequests(*this)) return {CLI_REFUSED, {}, {}};
    // An empty slot is asked about and removed too: the device's answer decides.
    if (!m_dialogs.Confirm(QString::fromLatin1(REMOVE_QUESTION))) return Declined();
    if (StartRemove(slot) != StartRefusal::None) return {CLI_REFUSED, {}, {}};
    return Complete(slot, QStringLiteral("removing the slot"), {Transaction::Remove});
}

// The line goes into told, not message, so Reason still returns it while the owner can see the
// dialogs already said it.
SessionResult CliSession::Told(int code, const QString& line) {
    m_dialogs.Tell(line);
    return {code, {}, line};
}

SessionResult CliSession::ToldAboutFile(const QString& file, const QString& what) {
    m_dialogs.TellAboutFile(file, what);
    return {CLI_LOCAL_FILE, {}, file + QStringLiteral(": ") + what};
}

SessionResult CliSession::Declined() const {
    return {CLI_CANCELLED, {}, m_dialogs.DeclinedReason()};
}

// refusedOpen is true only when the very first report is an Open refused on this slot. Any other
// failure leaves it false, so Load passes that failure on.
SessionResult CliSession::ReadBack(int slot, bool& refusedOpen) {
    refusedOpen = false;
    Target(slot);
    // The pieces go to the copy only.
    if (StartReadBack(slot) != StartRefusal::None)
        return {CLI_REFUSED, QStringLiteral("the device is busy")};
    const SessionResult result = Complete(slot, QStringLiteral("reading the slot back"),
                                          {Transaction::Read, Transaction::Close});
    refusedOpen = !m_ends.empty() &&
                  m_ends.front() == TransactionEnd{Transaction::Open, Outcome::Refused, slot};
    return result;
}

// A single step after the request lets the engine act on the disconnect before the session moves
// on. Local files are closed even when the port was already closed.
void CliSession::Disconnect() {
    if (IsPortOpen()) {
        static_cast<void>(RequestDisconnect());
        StepEngine();
    }
    CloseLocalFiles();
}

SessionResult CliSession::Complete(int slot, const QString& what,
                                   std::initializer_list<Transaction> completion) {
    // Time-outs, lost connections and stops end here, before any report is judged.
    if (SessionResult waited = WaitUntilIdle(what); !waited.ok()) return waited;
    return Verdict(slot, completion);
}

// The first failing report wins. A Read that failed on its local file is matched before Failure,
// so the message carries the engine's file error. For a Write, the loop below needs both {Write,
// Done, slot} and {Close, Done, slot}. If the Close is missing, the result is "did not confirm".
SessionResult CliSession::Verdict(int slot, std::initializer_list<Transaction> completion) const {
    for (const TransactionEnd& end : m_ends) {
        // The device completed the Read; the file it was saved into failed.
        if (end == TransactionEnd{Transaction::Read, Outcome::LocalFileError, slot})
            return {CLI_LOCAL_FILE, QStringLiteral("cannot write ") + LocalFileError()};
        if (SessionResult failed = Failure(end); !failed.ok()) return failed;
    }
    for (const Transaction step : completion) {
        const TransactionEnd done{step, Outcome::Done, slot};
        if (std::find(m_ends.begin(), m_ends.end(), done) == m_ends.end())
            return {CLI_REFUSED,
                    QStringLiteral("the device did not confirm the request for slot %1").arg(slot)};
    }
    return {};
}

// A PortFailed report anywhere is described from the provider's last open error. Any other close
// counts as a lost connection during `what`.
SessionResult CliSession::Closed(const QString& what) const {
    for (const TransactionEnd& end : m_ends) {
        if (end.outcome == Outcome::PortFailed)
            return {CLI_PORT_FAILED,
                    DescribePortFailure(m_port.location, m_portProvider.LastOpenError())};
    }
    return {CLI_CONNECTION_LOST, QStringLiteral("the connection was lost while ") + what};
}
