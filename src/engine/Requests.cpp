// What the owner may ask of the engine, and what it may look at. Every request checks that
// the engine can take it and starts the flow on the next step; nothing else outside the
// steps changes the engine's state.

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/SlotEngine.h"
#include "protocol/Response.h"
#include "support/FileCalls.h"
#include "support/Trace.h"

namespace {
bool IsSlotIndex(int slot) { return slot >= 0 && slot < SLOT_COUNT; }

// Each test relies on a flow's state constants being consecutive, from its first state to its
// last.
bool IsLoading(int state) { return state >= STATE_LOAD_NEXT && state <= STATE_LOAD_AWAIT_CLOSE; }
bool IsReading(int state) { return state >= STATE_READ_SEND_OPEN && state <= STATE_READ_AWAIT_DATA; }
bool IsWriting(int state) {
    return state >= STATE_WRITE_SEND_OPEN && state <= STATE_WRITE_AWAIT_DATA;
}
// The load gives every slot a hundred units, so a slot read halfway adds 50.
constexpr double kLoadUnitsPerSlot = 100.0;

// The file a Read saves into. The private key must not become readable by others: its file
// is owner-only from the moment it exists. Where the folder takes no new file, the chosen
// file itself is written, as it always was; a pipe or device node (/dev/stdout) too.
ReadTarget OpenReadTarget(const QString& path, bool privateKey, QString& error) {
    auto target = std::make_unique<SafeFile>();
    // On failure the reason is copied to `error` and no target is returned; the caller turns that
    // into FileProblem.
    if (!target->Begin(path, privateKey ? FileAccess::OwnerOnly : FileAccess::Usual,
                       InPlace::WhenFolderIsClosed)) {
        error = target->Error();
        return nullptr;
    }
    return target;
}
}  // namespace

double TransferProgressView::Fraction() const {
    // No total (idle, or a zero-byte transfer) gives 0 instead of dividing by zero; the clamp
    // keeps an overrun at 1, e.g. 120 done of 100 reads as 1.
    if (total <= 0.0) return 0.0;
    return std::clamp(done / total, 0.0, 1.0);
}

StartRefusal CSlotEngine::RequestConnect(const SlotSet& load) {
    if (IsPortOpen()) return StartRefusal::Busy;
    // The load's lowest-pending-slot rule passes done slots by.
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        if (!load.test(static_cast<size_t>(slot))) m_slots[static_cast<size_t>(slot)].nStatus = SLOT_DONE;
    // A fresh connection starts with the flag clear, so a later forced disconnect is not taken for
    // a requested one.
    m_bDisconnectRequested = false;
    m_nState = STATE_CONNECT;
    return StartRefusal::None;
}

StartRefusal CSlotEngine::RequestDisconnect() {
    if (!IsPortOpen()) return StartRefusal::NotConnected;
    m_bDisconnectRequested = true;
    m_nState = STATE_DISCONNECT;
    return StartRefusal::None;
}

StartRefusal CSlotEngine::StartRead(int slot, ReadTarget target, const QString& path) {
    if (!IsIdle()) return StartRefusal::Busy;
    if (!IsSlotIndex(slot)) return StartRefusal::NoTarget;
    FileSlot& copy = m_slots[static_cast<size_t>(slot)];
    // Only a Read into a local file refuses an empty copy; a read-back with no target still asks
    // the device.
    if (target && copy.nSize == 0) return StartRefusal::EmptySlot;
    if (target) m_strReadPath = path;
    // The copy is saved before it is emptied so that CloseLocalFiles can give it back if the Read
    // fails; a copy with no buffer gives an empty byte range.
    m_readSnapshot.active = true;
    m_readSnapshot.hadBuffer = copy.pData != nullptr;
    m_readSnapshot.nSize = copy.nSize;
    m_readSnapshot.bytes.assign(copy.pData.get(),
                                copy.pData ? copy.pData.get() + copy.nSize : nullptr);
    m_nCurSlot = slot;
    m_pReadTarget = std::move(target);
    // Emptied so that OnReadResponse places the first piece at offset 0 and each later one after
    // the bytes already stored.
    copy.nSize = 0;
    m_nState = STATE_READ_SEND_OPEN;
    return StartRefusal::None;
}

StartRefusal CSlotEngine::StartReadFile(int slot, const QString& path) {
    if (!IsIdle()) return StartRefusal::Busy;
    if (!IsSlotIndex(slot)) return StartRefusal::NoTarget;
    // Refused before OpenReadTarget, so no local file is created for a slot with nothing to read.
    if (m_slots[static_cast<size_t>(slot)].nSize == 0) return StartRefusal::EmptySlot;
    Trace("Save to %ls", path.utf16());
    // Recorded before the file is created, so ReadPath names the file even when LocalFileError
    // explains why it could not be made.
    m_strReadPath = path;
    ReadTarget target = OpenReadTarget(path, slot == SLOT_SERVER_KEY, m_strLocalFileError);
    if (!target) {
        Trace("Failed open file %ls", path.utf16());
        return StartRefusal::FileProblem;
    }
    return StartRead(slot, std::move(target), path);
}

StartRefusal CSlotEngine::StartReadBack(int slot) { return StartRead(slot, nullptr); }

StartRefusal CSlotEngine::StartWrite(int slot, LocalFile source, std::uint32_t size,
                                     const QString& path) {
    return StartUpload(slot, WriteSource(std::move(source)), size, path);
}

StartRefusal CSlotEngine::StartUpload(int slot, WriteSource source, std::uint32_t size,
                                      const QString& path) {
    if (!IsIdle()) return StartRefusal::Busy;
    if (!IsSlotIndex(slot)) return StartRefusal::NoTarget;
    // Refused before any record changes, so a failed upload leaves the current slot and paths as
    // they were.
    if (!source.IsOpen()) return StartRefusal::FileProblem;
    m_nCurSlot = slot;
    m_strWritePath = path;
    m_nTransferTotal = size;
    m_pWriteSource = std::move(source);
    m_nState = STATE_WRITE_SEND_OPEN;
    return StartRefusal::None;
}

StartRefusal CSlotEngine::StartWriteFile(int slot, const QString& path) {
    if (!IsIdle()) return StartRefusal::Busy;
    if (!IsSlotIndex(slot)) return StartRefusal::NoTarget;
    // Recorded before the checks, so WritePath names even a file refused as FileProblem or
    // TooLarge.
    m_strWritePath = path;
    // Only a regular file has a size to check: one that vanished after it was chosen, a
    // folder or a device is refused here.
    const QFileInfo info(path);
    if (!info.isFile()) return StartRefusal::FileProblem;
    const qint64 size = info.size();
    // Compared as qint64 before the narrowing cast, so a very large file is refused instead of
    // wrapping to a small uint32.
    if (size > SLOT_BUFFER_SIZE) return StartRefusal::TooLarge;
    // Set again by StartUpload with the same value; when the open below fails it keeps this size.
    m_nTransferTotal = static_cast<std::uint32_t>(size);
    LocalFile source(OpenToRead(NativeName(path).constData()));
    if (!source) return StartRefusal::FileProblem;
    Trace("Open local file %ls(%dbytes)", path.utf16(), static_cast<int>(size));
    return StartWrite(slot, std::move(source), static_cast<std::uint32_t>(size), path);
}

StartRefusal CSlotEngine::StartWriteBytes(int slot, QByteArray bytes, const QString& path) {
    // The same checks, record and trace as StartWriteFile of a file holding the bytes.
    if (!IsIdle()) return StartRefusal::Busy;
    if (!IsSlotIndex(slot)) return StartRefusal::NoTarget;
    m_strWritePath = path;
    const qsizetype size = bytes.size();
    // The same limit as FitsSlot: exactly SLOT_BUFFER_SIZE bytes are accepted, one more is
    // TooLarge.
    if (size > SLOT_BUFFER_SIZE) return StartRefusal::TooLarge;
    Trace("Open local file %ls(%dbytes)", path.utf16(), static_cast<int>(size));
    return StartUpload(slot, WriteSource(std::move(bytes)), static_cast<std::uint32_t>(size), path);
}

StartRefusal CSlotEngine::SelectSlot(int slot) {
    if (!IsIdle()) return StartRefusal::Busy;
    if (!IsSlotIndex(slot)) return StartRefusal::NoTarget;
    m_nCurSlot = slot;
    return StartRefusal::None;
}

StartRefusal CSlotEngine::SelectPort(const PortChoice& port) {
    // The choice can change only while no port is open, so a running connection's port is never
    // swapped.
    if (IsPortOpen()) return StartRefusal::Busy;
    m_selectedPort = port;
    return StartRefusal::None;
}

StartRefusal CSlotEngine::StartRemove(int slot) {
    if (!IsIdle()) return StartRefusal::Busy;
    if (!IsSlotIndex(slot)) return StartRefusal::NoTarget;
    m_nCurSlot = slot;
    m_nState = STATE_REMOVE_SEND;
    return StartRefusal::None;
}

int CSlotEngine::SlotSize(int slot) const {
    // A number outside the table reads as an empty slot instead of indexing past m_slots.
    return IsSlotIndex(slot) ? m_slots[static_cast<size_t>(slot)].nSize : 0;
}

int CSlotEngine::SlotStatus(int slot) const {
    return IsSlotIndex(slot) ? m_slots[static_cast<size_t>(slot)].nStatus : SLOT_PENDING;
}

bool CSlotEngine::SlotHasBuffer(int slot) const {
    return IsSlotIndex(slot) && m_slots[static_cast<size_t>(slot)].pData != nullptr;
}

std::span<const std::uint8_t> CSlotEngine::SlotBytes(int slot) const {
    if (!IsSlotIndex(slot)) return {};
    const FileSlot& copy = m_slots[static_cast<size_t>(slot)];
    if (!copy.pData) return {};
    // The span never reaches past SLOT_BUFFER_SIZE bytes, whatever nSize holds.
    return {copy.pData.get(), std::min<size_t>(copy.nSize, SLOT_BUFFER_SIZE)};
}

TransferProgressView CSlotEngine::TransferProgress() const {
    TransferProgressView view;
    if (IsLoading(m_nState)) {
        view.loading = view.measured = true;
        // Example: three slots done and the current one at 400 of 800 announced bytes gives done =
        // 300 + 50 = 350 of 1500.
        int done = 0;
        for (const FileSlot& slot : m_slots)
            if (slot.nStatus == SLOT_DONE) ++done;
        double partial = 0.0;
        // The partial share counts only a slot not yet done, so a finished slot is never counted
        // twice; a zero announced size skips it rather than dividing by zero.
        if (m_nFileSize != 0 && IsSlotIndex(m_nCurSlot) &&
            m_slots[static_cast<size_t>(m_nCurSlot)].nStatus != SLOT_DONE) {
            partial = static_cast<double>(m_slots[static_cast<size_t>(m_nCurSlot)].nSize) /
                      static_cast<double>(m_nFileSize) * kLoadUnitsPerSlot;
        }
        view.done = kLoadUnitsPerSlot * done + partial;
        view.total = kLoadUnitsPerSlot * SLOT_COUNT;
    } else if (IsWriting(m_nState) && m_pWriteSource.IsOpen()) {
        // A Write is measured by how far its source has been read, against the file's size.
        view.measured = true;
        view.done = static_cast<double>(m_pWriteSource.Position());
        view.total = m_nTransferTotal;
    } else if (IsReading(m_nState) && m_pReadTarget) {
        // A read-back has no target, so it falls through to an unmeasured view.
        view.measured = true;
        view.done = static_cast<double>(m_pReadTarget->Written());
        view.total = m_nTransferTotal;
    }
    return view;
}

bool CSlotEngine::HoldsCompleteAnswer() const {
    return HoldsCompleteFrame(m_rxBuffer.data(), m_nRxLength);
}

void CSlotEngine::WaitForPortInput(int ms) {
    if (m_hComm) m_hComm->WaitForInput(ms);
}
