#pragma once

// The port libraries export their entry points with the standard Windows calling convention.
#define PORT_CALL __stdcall
