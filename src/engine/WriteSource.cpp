/*
 * Reads a Write's bytes either from a C stdio file or by copying from the held byte array at
 * m_position; when a file is open it takes precedence, and with neither open the reads and
 * position give 0.
 */
#include "engine/WriteSource.h"

#include <algorithm>
#include <cstring>

std::size_t WriteSource::Read(std::uint8_t* into, std::size_t capacity) {
    if (m_file) return std::fread(into, 1, capacity, m_file.get());
    if (!m_inMemory) return 0;
    const auto count = std::min(static_cast<qsizetype>(capacity), m_bytes.size() - m_position);
    if (count <= 0) return 0;
    std::memcpy(into, m_bytes.constData() + m_position, static_cast<std::size_t>(count));
    m_position += count;
    return static_cast<std::size_t>(count);
}

long WriteSource::Position() const {
    if (m_file) return std::ftell(m_file.get());
    return m_inMemory ? static_cast<long>(m_position) : 0;
}

void WriteSource::Rewind() {
    if (m_file) std::rewind(m_file.get());
    // Resets the in-memory position; for a file the position lives in the FILE itself, which
    // std::rewind also clears of its error state.
    m_position = 0;
}

bool WriteSource::Failed() const {
    return m_file && std::ferror(m_file.get()) != 0;
}

void WriteSource::Close() {
    m_file.reset();
    m_bytes.clear();
    m_position = 0;
    m_inMemory = false;
}
