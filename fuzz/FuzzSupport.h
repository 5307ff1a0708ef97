#pragma once
// What every fuzz target shares: a driver state to run the real handlers on, a host that records what
// they do, a reader of the input's bytes, and the invariants checked after every step.
#include "core/DriverHost.h"
#include "core/ShareMem.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

// Called once per process: the status files the handlers write go to a temporary folder, never
// next to the fuzzer.
void InitOnce();

// Aborts with the message when cond fails (libFuzzer then saves the input).
void Check(bool cond, const char* what);

// The liveness checks, which report a poll state that sends nothing or a command queue that grows
// without bound. On unless QUARNEL_FUZZ_STRICT=0.
bool Strict();

class FuzzHost : public vux::DriverHost {
public:
    int serialWrites = 0, socketWrites = 0, usbSends = 0, historyLines = 0, socketCloses = 0;
    bool charge = true;
    bool accept = true;
    QString stateText;
    QString lastUsb;

    bool Write(const QByteArray& bytes) override;
    void SendUsb(const vux::Command& cmd) override;
    void AddToHistory(const QString& line) override;
    bool ChargeChecked() const override { return charge; }
    void SetStateText(const QString& text) override;
    void CloseLink() override { ++socketCloses; }
};

// Reads the input front to back; past the end it yields zeros and empty pieces.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_p(data), m_n(size) {}
    bool empty() const { return m_n == 0; }
    size_t left() const { return m_n; }
    uint8_t byte();
    uint16_t u16();
    // The next up to n bytes as their own exact-size allocation, so a read past them is caught.
    std::vector<uint8_t> take(size_t n);

private:
    const uint8_t* m_p;
    size_t m_n;
};

// A header byte chooses the poll state to start from among those the driver itself produces: low
// nibble PollCmd, high nibble NextPollCmd, each an index into the states of the controller (MX4 0, 1,
// 2, 4, 6, 8, 9, 10, 16, 32, and for PollCmd in read-all mode 0, 6, 8, 9, 10, 16, 32; press 1, 2, 3);
// an index past the end keeps the start state.
void ApplyPollStates(vux::TUIShareMem& b, uint8_t states);

// Resets the block and the driver state to what a start leaves (the block is a zeroed static one,
// not a shared mapping) and points vux::pUIShareMem at it.
vux::TUIShareMem& FreshState(int devType);

// Settings a header byte chooses: bits 0 LinkType TCP (else serial; USB targets set it themselves),
// 1 ReadAll, 2 UseExtn, 3 ReadSpeed, 4 ReadFM, 5 ClearReq, 6 CanSend clear, 7 UsbChannel 2.
void ApplyFlags(vux::TUIShareMem& b, uint8_t flags);

// One tick of the poll timer of the controller in use, as the hidden window runs it; a time-out
// counts as a reopened link.
void PollTick(FuzzHost& host);

// One of the exported switches (ToClear, EndTest, SetReadFM, SetReadSpeed, StartTest, R_Load), by a byte.
void ExportCall(uint8_t which);

// The invariants of the receive state that hold after every handler call.
void CheckState();

} // namespace fuzzsupport
