#pragma once

// Linux has one calling convention.
#define PORT_CALL
