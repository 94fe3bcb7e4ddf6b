/*
 * Small rules shared by the slot commands: an idle engine, a nonzero copy size, and the
 * SLOT_BUFFER_SIZE limit.
 */
#include "certs/SlotRules.h"

#include "engine/SlotEngine.h"
#include "engine/SlotTable.h"

bool AcceptsSlotRequests(const CSlotEngine& engine) {
    return engine.IsIdle();
}

bool SlotHoldsData(const CSlotEngine& engine, int slot) {
    return engine.SlotSize(slot) != 0;
}

bool AsksBeforeWrite(const CSlotEngine& engine, int slot) {
    return SlotHoldsData(engine, slot);
}

bool FitsSlot(qint64 size) {
    return size <= SLOT_BUFFER_SIZE;
}
