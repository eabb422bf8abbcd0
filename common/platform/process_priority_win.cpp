/*
 * Turns the records' priority code, through priorityClassFor, into a Windows priority class for
 * the current process; code 3 or any unlisted code gives NORMAL_PRIORITY_CLASS, and
 * SetPriorityClass's result is not checked.
 */
#include <windows.h>

#include "process_priority.h"

namespace plenvok {

void setProcessPriority(int code) {
  DWORD cls = NORMAL_PRIORITY_CLASS;
  switch (priorityClassFor(code)) {
    case PriorityClass::Realtime: cls = REALTIME_PRIORITY_CLASS; break;
    case PriorityClass::High: cls = HIGH_PRIORITY_CLASS; break;
    case PriorityClass::AboveNormal: cls = ABOVE_NORMAL_PRIORITY_CLASS; break;
    case PriorityClass::Normal: cls = NORMAL_PRIORITY_CLASS; break;
    case PriorityClass::BelowNormal: cls = BELOW_NORMAL_PRIORITY_CLASS; break;
  }
  SetPriorityClass(GetCurrentProcess(), cls);
}

}  // namespace plenvok
