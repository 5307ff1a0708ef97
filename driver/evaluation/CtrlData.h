#pragma once
// The result text of R_CtrlData: a compact JSON object of string members, in GBK.
#include <QByteArray>
#include <cstdint>

struct CtrlDataInput {
    int32_t DevType = 0;
    bool ReadFM = false;       // DevType 1: the results have not been read from the controller yet
    float x = 0.0f;            // specimen diameter, mm
    float fFM = 0.0f;          // N
    float fReH = -1.0f;        // N, -1 while unknown
    float fReL = -1.0f;        // N, -1 while unknown
    bool mx8Evaluated = false; // DevType 3: an evaluation has run since the last StartTest
    bool mx8Recording = false; // DevType 3: a test is being recorded
};

// Forces in kN and strengths in MPa, each cut (not rounded) to 0.01. An empty result means "no text":
// the export then returns null.
// DevType 1: the controller's values once read (ReadFM clear); DevType 2: Fm only; DevType 3: the
// driver's own evaluation, reported as unfinished while a test records or before one has been evaluated.
// A diameter that is not a finite number above 0 is reported as abnormal.
QByteArray BuildCtrlData(const CtrlDataInput& in);
