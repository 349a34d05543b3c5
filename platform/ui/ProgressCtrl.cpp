#include "platform/ui/ProgressCtrl.h"

#include <algorithm>
#include <cstdint>

namespace {
int Clamp(int pos, int lower, int upper) {
  // A reversed range still holds its positions between the two bounds.
  const int lo = std::min(lower, upper);
  const int hi = std::max(lower, upper);
  return std::clamp(pos, lo, hi);
}
}  // namespace

void ProgressState::SetRange32(int lower, int upper) {
  Lower = lower;
  Upper = upper;
  Pos = Clamp(Pos, Lower, Upper);
}

int ProgressState::SetPos(int pos) {
  const int previous = Pos;
  Pos = Clamp(pos, Lower, Upper);
  return previous;
}

int ProgressState::OffsetPos(int delta) {
  const int previous = Pos;
  Pos = Clamp(static_cast<int>(std::clamp<long long>(static_cast<long long>(Pos) + delta, INT32_MIN, INT32_MAX)), Lower,
              Upper);
  return previous;
}

int ProgressState::SetStep(int step) {
  const int previous = Step;
  Step = step;
  return previous;
}

int ProgressState::StepIt() {
  const int previous = Pos;
  const long long next = static_cast<long long>(Pos) + Step;
  if (next > std::max(Lower, Upper)) {
    // The control starts over from its lower bound once a step passes the end.
    Pos = Clamp(static_cast<int>(next - std::max(Lower, Upper) + std::min(Lower, Upper)), Lower, Upper);
  } else {
    Pos = Clamp(static_cast<int>(std::max<long long>(next, INT32_MIN)), Lower, Upper);
  }
  return previous;
}
