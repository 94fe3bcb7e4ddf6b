/*
 * Wraps each port the platform provider opens so that writes and successful reads add their byte
 * counts to one shared LineCount. CountingPorts stands in as the provider: Open delegates, wraps
 * any port it gets and ties it to the provider's public count, while every other port call passes
 * straight through to the wrapped port.
 */
#pragma once
// Serial ports that count the bytes crossing them: what the host writes and what it reads.

#include <atomic>
#include <memory>

#include "link/PlatformLink.h"

// Counted from the sessions of several devices at once.
struct LineCount {
    std::atomic<long long> toDevice = 0;
    std::atomic<long long> fromDevice = 0;
};

class CountingPort : public CommPort {
public:
    CountingPort(std::unique_ptr<CommPort> port, LineCount& count)
        : m_port(std::move(port)), m_count(count) {}
    bool GetState() override { return m_port->GetState(); }
    void Purge() override { m_port->Purge(); }
    bool SetState() override { return m_port->SetState(); }
    bool GetTimeouts() override { return m_port->GetTimeouts(); }
    bool SetTimeouts() override { return m_port->SetTimeouts(); }
    void RaiseRts() override { m_port->RaiseRts(); }
    bool Read(char* buffer, int capacity, int& count) override {
        const bool ok = m_port->Read(buffer, capacity, count);
        // Only a read that reports success adds to the total, so a failed read never moves it.
        if (ok) m_count.fromDevice += count;
        return ok;
    }
    void Write(const char* data, int length) override {
        m_port->Write(data, length);
        // Write returns nothing, so the full length asked for is counted on every call.
        m_count.toDevice += length;
    }
    void WaitForInput(int timeoutMs) override { m_port->WaitForInput(timeoutMs); }

private:
    std::unique_ptr<CommPort> m_port;
    // A reference, so the LineCount must outlive this port; for ports from CountingPorts that
    // means the provider itself must outlive them.
    LineCount& m_count;
};

class CountingPorts : public CommPortProvider {
public:
    std::unique_ptr<CommPort> Open(const QString& location) override {
        std::unique_ptr<CommPort> port = m_ports.Open(location);
        // A failed open is passed on unwrapped, and LastOpenError still gives the inner provider's
        // reason.
        if (!port) return nullptr;
        return std::make_unique<CountingPort>(std::move(port), count);
    }
    PortOpenError LastOpenError() const override { return m_ports.LastOpenError(); }

    LineCount count;

private:
    PlatformPortProvider m_ports;
};
