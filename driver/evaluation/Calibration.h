#pragma once
// Conversion of the MX8 controller's raw codes through its calibration tables.
//
// fRegs is the float image of the controller's holding registers (float k = registers 2k and 2k+1),
// kRegCount floats long. Each table holds kCalPointCount points; point j (1..15) keeps its calibrated
// value at <table>Value + j and the raw code measured at it at <table>Code + j.

constexpr int kRegCount = 345;
constexpr int kCalPointCount = 15;

// Latest raw readings.
constexpr int kRegRawLoad = 8;
constexpr int kRegRawPosi = 10;
constexpr int kRegRawExtn = 12;

// Table bases.
constexpr int kRegLoadValue = 35; // kN
constexpr int kRegLoadCode = 50;
constexpr int kRegPosiValue = 96; // mm
constexpr int kRegPosiCode = 111;
constexpr int kRegExtn1Value = 218; // mm
constexpr int kRegExtn1Code = 233;
constexpr int kRegExtn2Value = 279; // mm
constexpr int kRegExtn2Code = 294;

// Controller settings kept in the same image (系统最大力, 电机保护AD值).
constexpr int kRegSysMaxForce = 85;
constexpr int kRegMotorProtectAd = 95;

static_assert(kRegExtn2Code + kCalPointCount < kRegCount, "tables must lie inside the register image");

// Each returns 0 for a null image or a table without a usable segment.
float CalcLoad(const float* fRegs, float code);  // force in N (the table holds kN)
float CalcPosi(const float* fRegs, float code);  // displacement in mm
float CalcExtn1(const float* fRegs, float code); // extensometer 1 in mm
float CalcExtn2(const float* fRegs, float code); // extensometer 2 in mm
