/*
 * Builds the JSON describing slot bytes: BytesJson maps DescribeSlotBytes' facts to size, sha256,
 * information and expires, and SlotJson adds the slot number and its label.
 */
#include "line/SlotJson.h"

#include "certs/SlotFacts.h"
#include "engine/SlotTable.h"

// An empty string becomes JSON null, so a missing sha256 is written as null rather than "".
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject BytesJson(const QByteArray& bytes) {
    const SlotFacts facts = DescribeSlotBytes(bytes);
    return {
        {QStringLiteral("size"), facts.size},
        {QStringLiteral("sha256"), TextOrNull(facts.sha256)},
        {QStringLiteral("information"), facts.information},
        {QStringLiteral("expires"), facts.expiresUtc ? QJsonValue(IsoUtcText(*facts.expiresUtc))
                                                     : QJsonValue(QJsonValue::Null)},
    };
}

// insert adds "slot" and "label" to the object from BytesJson, so all six fields end up in one
// object.
QJsonObject SlotJson(int slot, const QByteArray& bytes) {
    QJsonObject object = BytesJson(bytes);
    object.insert(QStringLiteral("slot"), slot);
    object.insert(QStringLiteral("label"), SlotLabel(slot));
    return object;
}
