// A stand-in for vux_dll.so with scripted values and a call log. It lacks SetDebug on purpose: the
// console must load it all the same and keep that button silent.
#include <cstdint>
#include <cstring>
#include <string>

namespace {
// Log of calls in order, each name followed by ';', e.g. "Dll_Init;R_CtrlData(125);". Only the
// command-style exports add to it; the R_ readers, IsRefresh and GetErrorStr do not.
std::string g_calls;
// Returned by Dll_Init: 1 until a test sets another value with Stub_SetInitResult.
uint8_t g_initResult = 1;
// Values the R_ readers return until Stub_SetValues replaces them; ReH and ReL start at -1, the
// others at 0.
float g_load = 0, g_posi = 0, g_extn = 0, g_speed = 0, g_fm = 0, g_reh = -1, g_rel = -1;
std::string g_ctrlData;
// Starts true, so R_CtrlData answers null until Stub_SetCtrlData gives it text.
bool g_ctrlDataNull = true;

void called(const std::string& what) {
    g_calls += what + ';';
}
} // namespace

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT uint8_t Dll_Init(void) {
    called("Dll_Init");
    return g_initResult;
}
STUB_EXPORT uint8_t Dll_Free(void) {
    called("Dll_Free");
    return 1;
}
STUB_EXPORT float R_Load(void) {
    return g_load;
}
STUB_EXPORT float R_Posi(void) {
    return g_posi;
}
STUB_EXPORT float R_Extn(void) {
    return g_extn;
}
STUB_EXPORT float R_loadSpeed(void) {
    return g_speed;
}
STUB_EXPORT float R_ReL(void) {
    return g_rel;
}
STUB_EXPORT float R_ReH(void) {
    return g_reh;
}
STUB_EXPORT float R_FM(void) {
    return g_fm;
}
STUB_EXPORT uint8_t IsRefresh(void) {
    return 1;
}
STUB_EXPORT const char* R_CtrlData(float diameter) {
    // The diameter is logged in whole tenths, cut short by int(): 12.5 logs "R_CtrlData(125)",
    // 12.57 logs it too.
    called("R_CtrlData(" + std::to_string(int(diameter * 10)) + ")");
    // The pointer refers to g_ctrlData's buffer, so it lasts only until the next Stub_SetCtrlData.
    return g_ctrlDataNull ? nullptr : g_ctrlData.c_str();
}
STUB_EXPORT void ToClear(void) {
    called("ToClear");
}
STUB_EXPORT void SetReadFM(uint8_t on) {
    called("SetReadFM(" + std::to_string(on) + ")");
}
STUB_EXPORT void SetReadSpeed(uint8_t on) {
    called("SetReadSpeed(" + std::to_string(on) + ")");
}
STUB_EXPORT void StartTest(void) {
    called("StartTest");
}
STUB_EXPORT void EndTest(void) {
    called("EndTest");
}
STUB_EXPORT const char* GetErrorStr(void) {
    return "";
}
STUB_EXPORT void SetTestParam(void) {
    called("SetTestParam");
}

// Scripting, for the tests only.
STUB_EXPORT const char* Stub_Calls(void) {
    // Points into the log itself, so it lasts only until the next logged call or Stub_ClearCalls.
    return g_calls.c_str();
}
STUB_EXPORT void Stub_ClearCalls(void) {
    g_calls.clear();
}
STUB_EXPORT void Stub_SetInitResult(uint8_t r) {
    g_initResult = r;
}
STUB_EXPORT void Stub_SetValues(float load, float posi, float extn, float speed, float fm, float reh,
                                float rel) {
    g_load = load;
    g_posi = posi;
    g_extn = extn;
    g_speed = speed;
    g_fm = fm;
    g_reh = reh;
    g_rel = rel;
}
// text == nullptr: R_CtrlData answers null.
STUB_EXPORT void Stub_SetCtrlData(const char* text) {
    g_ctrlDataNull = text == nullptr;
    // A null text also empties the stored string, so a later non-null call starts fresh.
    g_ctrlData = text ? text : "";
}
