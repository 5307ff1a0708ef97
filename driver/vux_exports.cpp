// The 19 exports. Each catches what it calls: no exception crosses the C interface, and every export
// is safe outside the calling order (before Dll_Init or after Dll_Free the getters return the driver
// state's values and the commands that need the state block do nothing).
#include "vux_dll.h"

#include "DriverRuntime.h"
#include "core/Controllers.h"
#include "core/ShareMem.h"
#include "core/Status.h"

using namespace vux;

extern "C" {

uint8_t Dll_Init(void) {
    try {
        return DriverInit() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

uint8_t Dll_Free(void) {
    try {
        return DriverFree() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

float R_Load(void) { return State().ReadForce(); }
float R_Posi(void) { return State().fPosi; }
float R_Extn(void) { return State().fExtn; }
float R_loadSpeed(void) { return State().fLoadSpeed; }
float R_ReL(void) { return State().fReL; }
float R_ReH(void) { return State().fReH; }
float R_FM(void) { return State().fFM; }
uint8_t IsRefresh(void) { return State().bRefresh; }

const char* R_CtrlData(float diameter) {
    try {
        return CtrlDataText(diameter);
    } catch (...) {
        return nullptr;
    }
}

void ToClear(void) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return;
    b->ClearReq = 1;
    // Only the MX8 is zeroed by the recorder; the others take ClearReq.
    if (b->DevType == int(Device::Mx8) && b->TestState != kStateRunning) {
        State().PrevTestState = b->TestState;
        b->TestState = kStateTare;
    }
}

void SetReadFM(uint8_t on) {
    if (pUIShareMem) pUIShareMem->ReadFM = on ? 1 : 0;
}

void SetReadSpeed(uint8_t on) {
    if (pUIShareMem) pUIShareMem->ReadSpeed = on ? 1 : 0;
}

void SetDebug(uint8_t on) {
    try {
        DriverSetDebug(on != 0);
    } catch (...) {
    }
}

void StartTest(void) {
    TUIShareMem* b = pUIShareMem;
    if (!b || b->TestState == kStateRunning) return;
    State().PrevTestState = b->TestState;
    b->TestState = kStateRunning;
    // The MX4 reads its results once the test ends; the press polls its maximum force during the test.
    if (b->DevType == int(Device::Mx4)) b->ReadFM = 0;
    if (b->DevType == int(Device::Press)) b->ReadFM = 1;
    State().Mx8Evaluated = false;
}

void EndTest(void) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return;
    if (b->TestState != kStateEnded) {
        State().PrevTestState = b->TestState;
        b->TestState = kStateEnded;
    }
    if (b->DevType == int(Device::Mx4)) b->ReadFM = 1;
}

const char* GetErrorStr(void) { return ErrorStrPtr(); }

void SetTestParam(void) {
    try {
        DriverShowSettings();
    } catch (...) {
    }
}

} // extern "C"
