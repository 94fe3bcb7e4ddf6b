/*
 * Shared helpers of the engine: framing and sending commands, taking answers from the receive
 * buffer, and ending local files. CloseLocalFiles and CompleteRead are the two ends of a Read: the
 * first restores the slot copy from the snapshot StartRead took, the second drops the snapshot and
 * commits the target, reporting LocalFileError when the commit fails.
 */
#include "engine/SlotEngine.h"

#include "protocol/Frame.h"
#include "support/Trace.h"

#include <cstring>

// Shared by every engine that does not count its failed reads on its own.
int CSlotEngine::s_nReadErrors = 0;

CSlotEngine::CSlotEngine(CommPortProvider& ports, DialogServices& services)
    : m_ports(ports), m_services(services) {}

CSlotEngine::~CSlotEngine() = default;

void CSlotEngine::ResetEngineMembers() {
    m_nState = STATE_CLOSED;
    m_hComm.reset();
    m_nSequence = 0;
    m_nFileSize = 0;
    m_pReadTarget.reset();
    m_pWriteSource.Close();
}

void CSlotEngine::SendCommandFrame(const std::string& text) {
    // With no port the command is dropped without a trace.
    if (!m_hComm) return;
    const std::string frame = CompleteFrame(text);
    m_hComm->Write(frame.data(), static_cast<int>(frame.size()));
}

void CSlotEngine::ParseResponse(ResponseFields& fields) {
    ::ParseResponse(m_rxBuffer.data(), m_nRxLength, fields);
}

void CSlotEngine::CloseLocalFiles() {
    m_pReadTarget.reset();
    m_pWriteSource.Close();
    if (!m_readSnapshot.active) return;
    m_readSnapshot.active = false;
    // Without a valid current slot there is no copy to restore.
    if (m_nCurSlot < 0 || m_nCurSlot >= SLOT_COUNT) return;
    FileSlot& slot = m_slots[static_cast<size_t>(m_nCurSlot)];
    // A slot that had no buffer before the Read loses the one the Read created.
    if (!m_readSnapshot.hadBuffer) {
        slot.pData.reset();
    } else if (!m_readSnapshot.bytes.empty()) {
        std::memcpy(slot.EnsureBuffer(), m_readSnapshot.bytes.data(), m_readSnapshot.bytes.size());
    }
    slot.nSize = m_readSnapshot.nSize;
}

void CSlotEngine::CompleteRead() {
    m_readSnapshot.active = false;
    m_readSnapshot.bytes.clear();
    ReadTarget target = std::move(m_pReadTarget);
    if (!target || target->Commit()) return;
    m_strLocalFileError = target->Error();
    Trace("Failed save file %ls", m_strLocalFileError.utf16());
    ReportEnd(Transaction::Read, Outcome::LocalFileError);
    OnSaveFailed(m_strLocalFileError);
}

void CSlotEngine::ReleaseSlotBuffers() {
    for (FileSlot& slot : m_slots) slot.pData.reset();
}

void CSlotEngine::ReportEnd(Transaction transaction, Outcome outcome) {
    OnTransactionEnded({transaction, outcome, m_nCurSlot});
}
