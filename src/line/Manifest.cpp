/*
 * Manifest text is turned into a ManifestJob in layers, and parsing stops at the first problem.
 * ParseManifestJob checks that the text is JSON, refuses any key repeated within one object,
 * checks the top-level fields, then passes "slots" to ParseSlots or "devices" to ParseDevices.
 * ParseDevices reads each item with ParseDevice, which has its own ParseSlots, and ParseEntry
 * checks a single slot object field by field. Each level builds a path such as
 * "devices[1].slots[0]" and passes it down, so the one error line says where the problem is.
 * ParseManifest runs the same parse but accepts only the "slots" form.
 */
#include "line/Manifest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <set>

#include "engine/SlotTable.h"
#include "line/JsonDuplicateKeys.h"
#include "support/Text.h"

namespace {

// A whole number that JSON carries exactly.
bool WholeNumber(const QJsonValue& value, qint64& number) {
    // Strings, booleans, null, arrays and objects are refused here; only JSON numbers go on to the
    // range and whole-number tests.
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    // The range first: converting a double beyond qint64 to it is undefined.
    if (!(d >= -9e15 && d <= 9e15) || d != std::trunc(d)) return false;
    // The negated range test also refuses NaN, because every comparison with NaN is false. 2.5
    // fails the trunc test. Since 9e15 is below 2^53, every whole double that gets here, such as
    // 3.0, converts to exactly 3.
    number = static_cast<qint64>(d);
    return true;
}

// A file the manifest names stays inside the manifest's folder: relative, and without any
// ".." (refused even where it would climb back in, which is simpler to trust). "\\" counts as
// a separator and a drive letter as absolute, so a manifest made on Windows cannot escape
// either; a leading ':' would be a Qt resource.
bool StaysInFolder(const QString& file) {
    // A leading backslash is refused even where Qt would not call the path absolute, so "\\etc\\x"
    // cannot name a folder root.
    if (QDir::isAbsolutePath(file) || file.startsWith(u'\\')) return false;
    // The size test comes first so file[1] is only read when it exists; "C:x" is refused even
    // without a separator after the colon.
    if (file.size() >= 2 && file[1] == u':' && file[0].isLetter()) return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // "a\\..\\b" splits into "a", "..", "b" and is refused, while "..a" stays one part and is
    // accepted; the empty parts from "a//b" do no harm.
    return !file.split(separators).contains(QStringLiteral(".."));
}

// The anchors make 63 or 65 digits fail; both cases pass, and ParseEntry lowercases the text
// afterwards so later comparisons see one form.
bool Sha256Text(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return re.match(text).hasMatch();
}

// Reads one entry of "slots"; `where` names it in messages.
bool ParseEntry(const QJsonObject& object, const QString& where, ManifestEntry& entry,
                QString& error) {
    // Sets the one error line with the entry's path and returns false, so each check can end with
    // return wrong(...).
    const auto wrong = [&](const QString& key, const char* expected) {
        error = QStringLiteral("%1.%2: expected %3").arg(where, key, QLatin1String(expected));
        return false;
    };
    // QJsonObject walks its keys in sorted order, so when two fields are wrong the one reported is
    // the first alphabetically.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString& key = it.key();
        const QJsonValue value = it.value();
        qint64 number = 0;
        if (key == QLatin1String("slot")) {
            if (!WholeNumber(value, number)) return wrong(key, "a slot number");
            // Valid slots run from 0 to SLOT_COUNT - 1; the message's "14" assumes SLOT_COUNT is
            // 15.
            if (number < 0 || number >= SLOT_COUNT) {
                error =
                    QStringLiteral("%1.slot: %2 is not a slot from 0 to 14").arg(where).arg(number);
                return false;
            }
            entry.slot = static_cast<int>(number);
        } else if (key == QLatin1String("file")) {
            // An empty string is refused here, so an empty entry.file keeps meaning "no file".
            if (!value.isString() || value.toString().isEmpty()) return wrong(key, "a file name");
            entry.file = value.toString();
            if (!StaysInFolder(entry.file)) {
                error = QStringLiteral("%1.file: '%2' must be a relative path without '..'")
                            .arg(where, OneLine(entry.file));
                return false;
            }
        } else if (key == QLatin1String("remove")) {
            // Only a real JSON boolean counts; "true" as a string or 1 is refused.
            if (!value.isBool()) return wrong(key, "true or false");
            entry.remove = value.toBool();
        } else if (key == QLatin1String("size")) {
            // Negative counts are refused; a size of 0 is accepted.
            if (!WholeNumber(value, number) || number < 0) return wrong(key, "a byte count");
            entry.size = number;
        } else if (key == QLatin1String("sha256")) {
            // A null sha256 leaves entry.sha256 empty, the same as leaving the field out.
            if (value.isNull()) continue;
            if (!value.isString() || !Sha256Text(value.toString()))
                return wrong(key, "64 hexadecimal digits or null");
            entry.sha256 = value.toString().toLower();
        } else if (key == QLatin1String("label") || key == QLatin1String("information")) {
            // The content is ignored; only its type is checked.
            if (!value.isString()) return wrong(key, "text");
        } else if (key == QLatin1String("expires")) {
            if (!value.isString() && !value.isNull()) return wrong(key, "text or null");
        } else {
            error = QStringLiteral("%1: unknown field '%2'").arg(where, OneLine(key));
            return false;
        }
    }
    // entry.slot starts at -1, so it is still -1 here only when the object had no "slot".
    if (entry.slot < 0) {
        error = where + QStringLiteral(": no slot");
        return false;
    }
    // remove:false together with a file is accepted; only remove:true together with a file is
    // refused.
    if (entry.remove && !entry.file.isEmpty()) {
        error = where + QStringLiteral(": both a file and remove");
        return false;
    }
    return true;
}

// Reads a list of slot entries; `where` names it in messages ("slots", "devices[1].slots").
bool ParseSlots(const QJsonValue& value, const QString& where, std::vector<ManifestEntry>& entries,
                QString& error) {
    // Reached also when the key is absent, because root.value() then returns an undefined value.
    if (!value.isArray()) {
        error = where + QStringLiteral(": expected a list of slots");
        return false;
    }
    const QJsonArray slots = value.toArray();
    // Slot uniqueness holds within one list only; each device's list gets its own set.
    std::set<int> seen;
    for (qsizetype i = 0; i < slots.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
        if (!slots[i].isObject()) {
            error = at + QStringLiteral(": expected an object");
            return false;
        }
        ManifestEntry entry;
        if (!ParseEntry(slots[i].toObject(), at, entry, error)) return false;
        // insert reports false for a slot already seen, so two entries for slot 3 at indexes 1 and
        // 4 give "slots[4]: slot 3 is named twice".
        if (!seen.insert(entry.slot).second) {
            error = QStringLiteral("%1: slot %2 is named twice").arg(at).arg(entry.slot);
            return false;
        }
        // Entries pushed before a later failure stay in the vector; callers reset or clear it
        // themselves.
        entries.push_back(entry);
    }
    return true;
}

// Reads one item of "devices"; `where` names it in messages.
bool ParseDevice(const QJsonValue& value, const QString& where, ManifestDevice& device,
                 QString& error) {
    if (!value.isObject()) {
        error = where + QStringLiteral(": expected an object");
        return false;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("serialNumber") || key == QLatin1String("port")) {
            // Empty text is refused, so an empty field keeps meaning "not named this way".
            if (!it.value().isString() || it.value().toString().isEmpty()) {
                error = QStringLiteral("%1.%2: expected text").arg(where, key);
                return false;
            }
            (key == QLatin1String("port") ? device.port : device.serialNumber) =
                it.value().toString();
        } else if (key == QLatin1String("slots")) {
            // Device entries get paths like "devices[1].slots[0]" in their messages.
            if (!ParseSlots(it.value(), where + QStringLiteral(".slots"), device.entries, error))
                return false;
        } else {
            error = QStringLiteral("%1: unknown field '%2'").arg(where, OneLine(key));
            return false;
        }
    }
    // Equal emptiness means both fields are given or neither is; exactly one must be set.
    if (device.serialNumber.isEmpty() == device.port.isEmpty()) {
        error = where + QStringLiteral(": name the device by one of serialNumber and port");
        return false;
    }
    // The key must be present, but an empty list "slots": [] passes.
    if (!object.contains(QStringLiteral("slots"))) {
        error = where + QStringLiteral(": no slots");
        return false;
    }
    return true;
}

// A device is compared with every earlier one, so the check is quadratic in the number of devices.
bool ParseDevices(const QJsonValue& value, std::vector<ManifestDevice>& devices, QString& error) {
    if (!value.isArray()) {
        error = QStringLiteral("devices: expected a list of devices");
        return false;
    }
    const QJsonArray list = value.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("devices[%1]").arg(i);
        ManifestDevice device;
        if (!ParseDevice(list[i], where, device, error)) return false;
        for (const ManifestDevice& earlier : devices) {
            // Each device has exactly one of the two fields set, so this matches two devices with
            // the same serial number or the same port.
            if (earlier.serialNumber == device.serialNumber && earlier.port == device.port) {
                error = QStringLiteral("%1: device %2 is named twice")
                            .arg(where, OneLine(device.port + device.serialNumber));
                return false;
            }
        }
        devices.push_back(std::move(device));
    }
    return true;
}

}  // namespace

bool ParseManifestJob(const QByteArray& text, ManifestJob& job, QString& error) {
    // Resets job first, so nothing from an earlier call survives a failure.
    job = ManifestJob();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("not valid JSON (%1 at byte %2)")
                    .arg(parseError.errorString())
                    .arg(parseError.offset);
        return false;
    }
    // Only now, on text known to be JSON: QJsonDocument kept the last of a repeated key.
    if (const std::optional<DuplicateKey> twice = FindDuplicateKey(text)) {
        // OneLine keeps a key containing line breaks from splitting the error onto several lines.
        const QString key = OneLine(twice->key);
        error = twice->where.isEmpty()
                    ? QStringLiteral("field '%1' given twice").arg(key)
                    : QStringLiteral("%1: field '%2' given twice").arg(OneLine(twice->where), key);
        return false;
    }
    // Checked after the duplicate scan, so a repeated key in a top-level array is reported before
    // "not a JSON object".
    if (!document.isObject()) {
        error = QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject root = document.object();
    // Only "version" and "created" are checked in this loop; "slots" and "devices" are let through
    // and parsed below.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString& key = it.key();
        qint64 version = 0;
        if (key == QLatin1String("version")) {
            // The version is checked only when the key is present; a manifest without "version"
            // passes this loop.
            if (!WholeNumber(it.value(), version) || version != MANIFEST_VERSION) {
                error = QStringLiteral("version: only version %1 is known").arg(MANIFEST_VERSION);
                return false;
            }
        } else if (key == QLatin1String("created")) {
            if (!it.value().isString()) {
                error = QStringLiteral("created: expected text");
                return false;
            }
        } else if (key != QLatin1String("slots") && key != QLatin1String("devices")) {
            error = QStringLiteral("unknown field '%1'").arg(OneLine(key));
            return false;
        }
    }
    // Presence alone decides the form: "devices": [] makes a per-device job with no devices.
    job.perDevice = root.contains(QStringLiteral("devices"));
    if (job.perDevice && root.contains(QStringLiteral("slots"))) {
        error = QStringLiteral("both slots and devices; give one of them");
        return false;
    }
    if (job.perDevice)
        return ParseDevices(root.value(QStringLiteral("devices")), job.devices, error);
    // With neither key present, ParseSlots gets an undefined value and reports "slots: expected a
    // list of slots".
    return ParseSlots(root.value(QStringLiteral("slots")), QStringLiteral("slots"), job.entries,
                      error);
}

// entries is cleared first and filled only on success, so a caller never sees a half-parsed list.
bool ParseManifest(const QByteArray& text, std::vector<ManifestEntry>& entries, QString& error) {
    entries.clear();
    ManifestJob job;
    if (!ParseManifestJob(text, job, error)) return false;
    if (job.perDevice) {
        error = QStringLiteral("gives each device its own slots; apply takes such a manifest");
        return false;
    }
    entries = std::move(job.entries);
    return true;
}
