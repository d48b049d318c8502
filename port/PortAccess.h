#pragma once

#include "PortCall.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// The two entry points of a port-access provider, in the form the Windows port libraries publish.
// Out32 writes a value to an I/O port address (on the parallel port's data register the eight data
// lines take its low byte); Inp32 reads one.
using Out32Proc = void(PORT_CALL*)(short PortAddress, short Data);
using Inp32Proc = short(PORT_CALL*)(short PortAddress);

// An I/O address as the entry points take it: its sixteen bits in a short, so that a PCIe card's
// 0xE000 arrives there as -8192 and reaches the port instructions as 0xE000 again.
constexpr short PortArgument(std::uint16_t address) {
    return static_cast<short>(address);
}

// The data register of the PC's first parallel port.
constexpr std::uint16_t FirstPortAddress = 0x378;

// Why a run has no port access: a few words that fit the window's status panel
// ("No port: driver not open"), and the whole sentence for its tooltip.
struct PortFailure {
    std::string Summary;
    std::string Reason;
};

// Port access for one run of the clock: both entry points, or none usable. Whatever the provider
// holds for it (an open device) is let go when the PortAccess is destroyed.
class PortAccess {
  public:
    PortAccess() = default;
    PortAccess(Out32Proc out, Inp32Proc in, std::function<void()> release = {})
        : Out32(out), Inp32(in), release_(std::move(release)) {}
    PortAccess(PortAccess&& other) noexcept
        : Out32(other.Out32), Inp32(other.Inp32), DataPort(other.DataPort), Failure(std::move(other.Failure)),
          release_(std::exchange(other.release_, nullptr)) {}
    PortAccess& operator=(PortAccess&&) = delete;
    PortAccess(const PortAccess&) = delete;
    ~PortAccess() {
        if (release_)
            release_();
    }

    bool Available() const { return Out32 != nullptr && Inp32 != nullptr; }

    Out32Proc Out32 = nullptr;
    Inp32Proc Inp32 = nullptr;
    // Where the worker finds the port's data register through these entry points: the first
    // parallel port's address unless the provider found the port elsewhere.
    std::uint16_t DataPort = FirstPortAddress;
    // Set where access is unavailable for a reason the user can act on; empty after a stop request.
    PortFailure Failure;

  private:
    std::function<void()> release_;
};

// Whether whoever waits for the port has been asked to stop; empty means never.
using StopRequest = std::function<bool()>;

// Finds the means of reaching the parallel port on this system. Never raises: a missing way leaves
// the entry points missing, with the reason in Failure and on standard error. A port that another program
// holds is waited for briefly, and not at all once stopRequested says so.
PortAccess Acquire(const StopRequest& stopRequested = {});

// No access to port (as PortAt names it): writes the reason to standard error and carries it out.
PortAccess NoPortAccess(const std::string& port, const std::string& summary, const std::string& reason);
