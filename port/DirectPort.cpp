#include "DirectPort.h"

#include "EdgePath.h"

EDGE_PATH void PORT_CALL DirectOut32(short port, short value) {
    port_instructions::OutByte(static_cast<unsigned short>(port), static_cast<unsigned char>(value & 0xff));
}

short PORT_CALL DirectInp32(short port) {
    return port_instructions::InByte(static_cast<unsigned short>(port));
}
