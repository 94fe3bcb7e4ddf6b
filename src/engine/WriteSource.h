#pragma once
// Where a Write takes its bytes from: a local file, or bytes already in memory. The upload
// reads either the same way, a piece at a time, so both send the same frames.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

struct LocalFileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using LocalFile = std::unique_ptr<std::FILE, LocalFileCloser>;

class WriteSource {
public:
    // None: nothing to read from.
    WriteSource() = default;
    // Reads on from where `file` stands; a null file is none.
    explicit WriteSource(LocalFile file) : m_file(std::move(file)) {}
    // Reads `bytes` from the first.
    explicit WriteSource(QByteArray bytes) : m_bytes(std::move(bytes)), m_inMemory(true) {}

    bool IsOpen() const { return m_file != nullptr || m_inMemory; }
    // Up to `capacity` of the next bytes into `into`; how many (0 at the end, or on failure).
    std::size_t Read(std::uint8_t* into, std::size_t capacity);
    // Bytes handed out so far; 0 when none is open.
    long Position() const;
    // Back to the first byte.
    void Rewind();
    // A read has failed (a file only: memory never fails).
    bool Failed() const;
    // Closes the file, forgets the bytes: none from now on.
    void Close();

private:
    LocalFile m_file;
    QByteArray m_bytes;
    qsizetype m_position = 0;
    bool m_inMemory = false;
};
