#include "Calibration.h"

namespace {

// Every step is rounded to single precision in the controller software's order (slope first), so a
// converted value matches it to the bit; -ffp-contract=off keeps the compiler from fusing the steps.
float convert(const float* fRegs, int valueBase, int codeBase, float k, float x) {
    if (!fRegs) return 0.0f;
    const float* V = fRegs + valueBase; // V[1..15]
    const float* C = fRegs + codeBase;  // C[1..15]
    for (int i = 1; i < kCalPointCount; ++i) {
        // Points 1 and 2 always count; a later point counts only with a nonzero value and code.
        if (x >= C[i + 1] && i + 2 <= kCalPointCount && C[i + 2] != 0.0f && V[i + 2] != 0.0f) continue;
        const float width = C[i + 1] - C[i];
        if (width == 0.0f) continue; // two points on one code: no slope, try the next segment
        const float rise = (V[i + 1] - V[i]) * k;
        const float slope = rise / width;
        const float offset = x - C[i];
        const float scaled = offset * slope;
        const float base = V[i] * k;
        return base + scaled;
    }
    return 0.0f;
}

} // namespace

float CalcLoad(const float* fRegs, float code) {
    return convert(fRegs, kRegLoadValue, kRegLoadCode, 1000.0f, code);
}

float CalcPosi(const float* fRegs, float code) {
    return convert(fRegs, kRegPosiValue, kRegPosiCode, 1.0f, code);
}

float CalcExtn1(const float* fRegs, float code) {
    return convert(fRegs, kRegExtn1Value, kRegExtn1Code, 1.0f, code);
}

float CalcExtn2(const float* fRegs, float code) {
    return convert(fRegs, kRegExtn2Value, kRegExtn2Code, 1.0f, code);
}
