/*
 * Loads a local file meant for a slot into memory, reading at most one byte more than a slot
 * holds, so an oversized file is recognised without reading it whole.
 */
#include "certs/LocalSlotFile.h"

#include <QFile>
#include <QFileInfo>

#include "certs/SlotRules.h"
#include "engine/SlotTable.h"

SlotFileRead ReadSlotFile(const QString& path) {
    SlotFileRead result;
    const QFileInfo info(path);
    if (info.isFile()) result.size = info.size();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    // One byte past SLOT_BUFFER_SIZE is enough for FitsSlot to tell a file that exactly fills a
    // slot from one that is too large.
    constexpr qint64 kWanted = SLOT_BUFFER_SIZE + 1;
    while (result.bytes.size() < kWanted) {
        const QByteArray more = file.read(kWanted - result.bytes.size());
        // An empty read without an error is end of file; with an error the partial bytes are
        // dropped.
        if (more.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                result.error = file.errorString();
                result.bytes.clear();
                return result;
            }
            break;
        }
        result.bytes += more;
    }
    if (!FitsSlot(result.bytes.size())) {
        result.status = SlotFileRead::TooLarge;
        result.bytes.clear();
        return result;
    }
    result.status = SlotFileRead::Loaded;
    return result;
}
