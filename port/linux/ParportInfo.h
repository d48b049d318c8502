#pragma once

#include <optional>
#include <string>

// The parallel ports as the kernel lists them under /proc/sys/dev/parport, and who uses them.

// The port that the program uses.
struct Port {
    std::string device;                   // its ppdev device
    std::string info;                     // its folder under /proc; empty where the kernel lists no port
    std::optional<unsigned long> address; // its I/O address; a USB adapter has none

    // At the first port's address, or taken to be there where the kernel lists no port: the only
    // port that the port instructions may serve, and one that the messages need not point out.
    bool AtFirstPort() const;
};

// The port at the first port's address where the kernel lists one; otherwise the first one it
// lists (the lowest number), whatever its address or bus: PCIe and ExpressCard ports sit
// elsewhere, USB adapters have no address. The first port's device where the kernel lists none.
Port FindPort();

// The port as the messages name it: by its address, where it has one.
std::string Named(const Port& port);
// Says once per run which port is used when it is not the first port.
void SayWhichPort(const Port& port);

// Whether drivers or programs have registered devices on the port: each may claim it any time.
bool DriversRegistered(const Port& port);
// The device holding the port right now, as the kernel names it ("lp0"; "ppdev0" for a program
// using /dev/parport0); empty if none.
std::string Holder(const Port& port);
bool HeldByProgram(const Port& port);
