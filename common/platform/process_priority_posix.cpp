/*
 * Turns the records' priority code, through priorityClassFor, into a nice value for the whole
 * process, from -20 for realtime to 5 for below normal, ignoring setpriority's failure.
 */
#include <sys/resource.h>

#include "process_priority.h"

namespace plenvok {

void setProcessPriority(int code) {
  int nice = 0;
  switch (priorityClassFor(code)) {
    case PriorityClass::Realtime: nice = -20; break;
    case PriorityClass::High: nice = -10; break;
    case PriorityClass::AboveNormal: nice = -5; break;
    case PriorityClass::Normal: nice = 0; break;
    case PriorityClass::BelowNormal: nice = 5; break;
  }
  (void)setpriority(PRIO_PROCESS, 0, nice);
}

}  // namespace plenvok
