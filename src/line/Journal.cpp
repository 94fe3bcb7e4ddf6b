/*
 * Writes one JSON line for each slot change and one for each device's end. Append puts in front of
 * each record the fields every line carries, then appends the whole line to the shared file. When
 * a line cannot be written, the failure is kept per device in a map guarded by a mutex, and Lost
 * later reports it. HashOrNull stores the SHA-256 hex of the slot's bytes, or null where the
 * before or after contents are not known.
 */
#include "line/Journal.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include "certs/SlotFacts.h"
#include "line/SlotJson.h"
#include "support/AppendFile.h"

namespace {
QJsonValue HashOrNull(const std::optional<QByteArray>& bytes) {
    // Null marks contents that were not known, which keeps it apart from the hash of an empty
    // slot.
    return bytes ? QJsonValue(Sha256Hex(*bytes)) : QJsonValue(QJsonValue::Null);
}
}  // namespace

JournalObserver::JournalObserver(AppendFile& file, QString command, QString version)
    : m_file(file), m_command(std::move(command)), m_version(std::move(version)) {}

void JournalObserver::SlotChanged(const LineDevice& device, const SlotChange& change) {
    QJsonObject line{{QStringLiteral("record"), QStringLiteral("slot")},
                     {QStringLiteral("slot"), change.slot},
                     {QStringLiteral("action"), change.action},
                     {QStringLiteral("file"), TextOrNull(change.file)},
                     {QStringLiteral("size"), change.size},
                     {QStringLiteral("sha256Before"), HashOrNull(change.before)},
                     {QStringLiteral("sha256After"), HashOrNull(change.after)},
                     {QStringLiteral("verified"), change.verified},
                     {QStringLiteral("outcome"),
                      change.done ? QStringLiteral("done") : QStringLiteral("failed")},
                     {QStringLiteral("reason"), TextOrNull(change.reason)}};
    Append(device, line);
}

void JournalObserver::DeviceEnded(const LineDevice& device, const DeviceOutcome& outcome,
                                  const CommandResult&) {
    QJsonObject line{{QStringLiteral("record"), QStringLiteral("device")},
                     {QStringLiteral("outcome"),
                      outcome.code == 0 ? QStringLiteral("done") : QStringLiteral("failed")},
                     {QStringLiteral("exitCode"), outcome.code},
                     {QStringLiteral("reason"), TextOrNull(outcome.reason)},
                     {QStringLiteral("seconds"), qRound64(outcome.seconds * 1000) / 1000.0}};
    Append(device, line);
}

QString JournalObserver::Lost(const LineDevice& device) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Lookup is by the device's address, so it must be the same LineDevice object that was passed
    // when the line failed.
    const auto found = m_lost.find(&device);
    return found == m_lost.end() ? QString()
                                 : QStringLiteral("cannot write the journal ") + found->second;
}

void JournalObserver::Append(const LineDevice& device, const QJsonObject& own) {
    // The fields every line has, put in front of the record's own.
    QJsonObject common{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("host"), QSysInfo::machineHostName()},
        {QStringLiteral("version"), m_version},
        {QStringLiteral("port"), TextOrNull(device.port.location)},
        {QStringLiteral("serialNumber"), TextOrNull(device.serialNumber)},
        {QStringLiteral("command"), m_command}};
    // Insert replaces a key that is already present, so a record field named like a common one
    // would take its place.
    for (auto it = own.begin(); it != own.end(); ++it) common.insert(it.key(), it.value());
    QString error;
    if (m_file.Append(QJsonDocument(common).toJson(QJsonDocument::Compact) + '\n', error)) return;
    const std::lock_guard<std::mutex> guard(m_mutex);
    // The mutex guards only the map. emplace leaves an existing entry untouched, so later failures
    // of the same device are dropped.
    m_lost.emplace(&device, error);  // the first is kept
}
