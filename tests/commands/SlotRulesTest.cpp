// The rules a slot request follows, over an engine put in each condition that decides them.

#include <gtest/gtest.h>

#include <vector>

#include "certs/SlotRules.h"
#include "engine/EngineSetup.h"
#include "fakes/FakeCommPort.h"
#include "fakes/FakeDialogServices.h"

namespace {

// Only a connected port with the engine in STATE_READY accepts requests. Whether a slot holds data
// depends only on its buffer having at least one byte, whatever the connection or state. A slot
// past the table never does.
TEST(SlotRules, RequestsNeedAnIdleConnectionAndOnlyBytesCountAsData) {
    struct Case {
        const char* name;
        bool connected;
        int state;
        int slot;
        int held;  // bytes put in slot 6; -1: no buffer, 0: an empty one
        bool accepts;
        bool holdsData;  // and so asks before a Write
    };
    const Case cases[] = {
        {"idle over a slot with bytes", true, STATE_READY, 6, 1218, true, true},
        {"idle over a slot never filled", true, STATE_READY, 6, -1, true, false},
        {"idle over an emptied buffer", true, STATE_READY, 6, 0, true, false},
        {"no port", false, STATE_READY, 6, 1218, false, true},
        {"a Write running", true, STATE_WRITE_AWAIT_DATA, 6, 1218, false, true},
        {"a slot past the table", true, STATE_READY, SLOT_COUNT, 1218, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortProvider ports;
        FakeDialogServices dialogs;
        CSlotEngine engine{ports, dialogs};
        if (c.connected)
            EngineSetup::AttachPort(engine, ports.Open(QStringLiteral("/dev/ttyACM0")));
        EngineSetup::PutInState(engine, c.state, 6);
        // -1 leaves slot 6 without a buffer; 0 gives it an empty one, which counts as no data just
        // the same.
        if (c.held >= 0)
            EngineSetup::PreloadSlot(engine, 6,
                                     std::vector<std::uint8_t>(static_cast<size_t>(c.held)));

        EXPECT_EQ(AcceptsSlotRequests(engine), c.accepts);
        EXPECT_EQ(SlotHoldsData(engine, c.slot), c.holdsData);
        // AsksBeforeWrite must agree with SlotHoldsData in every case, so the question before a
        // Write is asked exactly when there is data to overwrite.
        EXPECT_EQ(AsksBeforeWrite(engine, c.slot), c.holdsData);
    }
}

}  // namespace
