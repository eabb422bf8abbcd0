// Process priority from the records' priority code: 0 realtime, 1 high,
// 2 above normal, 4 below normal, anything else normal. It applies to the
// whole process and is not restored after a job.
#pragma once

namespace plenvok {

enum class PriorityClass { Realtime, High, AboveNormal, Normal, BelowNormal };

constexpr PriorityClass priorityClassFor(int code) {
  switch (code) {
    case 0: return PriorityClass::Realtime;
    case 1: return PriorityClass::High;
    case 2: return PriorityClass::AboveNormal;
    case 4: return PriorityClass::BelowNormal;
    default: return PriorityClass::Normal;
  }
}

// Windows: SetPriorityClass. Elsewhere: the nearest nice value, and failures
// (raising priority needs privileges) are ignored.
void setProcessPriority(int code);

}  // namespace plenvok
