#include "ClockTrust.h"

#include "TimeService.h"

namespace sys {

// Windows says whether its time service runs and whether something slews the clock, never how
// well the clock is kept; so the sentence points to the command that does say.
std::string ClockTrust() {
    const time_service::Reading clock = time_service::Read();
    using Service = time_service::Reading::Service;
    if (clock.adjusting)
        return "Clock being adjusted by a time service; how close it is, w32tm /query /status says";
    switch (clock.windowsTime) {
    case Service::Running:
        return "Clock kept by the Windows Time service; how close it is, w32tm /query /status says";
    case Service::NotRunning:
        return "Clock not synchronized: the Windows Time service is not running, so the ticks follow "
               "this computer's own clock (see w32tm /query /status)";
    case Service::Unknown:
        break;
    }
    return "Clock's synchronization unknown: see w32tm /query /status";
}

} // namespace sys
