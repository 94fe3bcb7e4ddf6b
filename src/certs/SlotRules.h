#pragma once
// The rules a Read, Write or Remove of a slot follows wherever it is asked for (the window's
// buttons, the command line), and the words it tells the user with.

#include <QtGlobal>

class CSlotEngine;

inline constexpr const char* OVERWRITE_QUESTION =
    "The file is already there. Do you want to overwrite it?";
inline constexpr const char* REMOVE_QUESTION =
    "This action deletes the data.The operation cannot be undone.Are you sure you want to "
    "continue ?";
inline constexpr const char* NO_DATA_MESSAGE = "There is no data available to read.";
inline constexpr const char* TOO_LARGE_MESSAGE = "The file size must be 6 KBytes or less.";

// A slot request may be handed to the engine only while it is connected and idle. Callers
// test it before they start; the engine's request tests it again after their questions,
// whose nested timer ticks keep the engine (and the port's failure limit) running.
bool AcceptsSlotRequests(const CSlotEngine& engine);
// The slot's copy holds bytes. A Read of a slot that holds none is refused, telling
// NO_DATA_MESSAGE.
bool SlotHoldsData(const CSlotEngine& engine, int slot);
// A Write over a slot that holds bytes first asks OVERWRITE_QUESTION. (A Remove always asks
// REMOVE_QUESTION, of an empty slot too: the device's answer decides.)
bool AsksBeforeWrite(const CSlotEngine& engine, int slot);
// A file of `size` bytes fits a slot. A larger one is refused, telling TOO_LARGE_MESSAGE;
// StartWriteFile refuses it as TooLarge by the same limit.
bool FitsSlot(qint64 size);
