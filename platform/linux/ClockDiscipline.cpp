#include "ClockDiscipline.h"

#include <sys/timex.h>

#include <cerrno>

namespace clock_discipline {

Reading Read() {
    timex discipline{}; // modes 0: read only, which needs no privilege
    const int state = adjtimex(&discipline);
    if (state == -1)
        return {errno, false, 0, 0};
    // TIME_ERROR is the kernel's own verdict: STA_UNSYNC, or a PPS discipline that lost its signal.
    const bool synchronized = state != TIME_ERROR && !(discipline.status & STA_UNSYNC);
    return {0, synchronized, discipline.esterror, discipline.maxerror};
}

} // namespace clock_discipline
