#pragma once
// The exports of vux_dll that the acquisition windows call, in one table, so that a test can put a
// scripted driver in place of the library. Production calls the library linked at load time.
#include <cstdint>

namespace acquisition {

struct DriverApi {
    uint8_t (*Dll_Init)();
    uint8_t (*Dll_Free)();
    float (*R_Load)();
    float (*R_loadSpeed)();
    void (*SetReadSpeed)(uint8_t);
    void (*ToClear)();
    void (*StartTest)();
    void (*EndTest)();
    uint8_t (*IsRefresh)();       // a new force arrived since the last R_Load
    const char* (*GetErrorStr)(); // the driver's last error, GBK
};

// The table in use: the linked library unless a test installed another.
const DriverApi& driverApi();
// nullptr restores the linked library. The caller keeps the table alive while it is installed.
void setDriverApi(const DriverApi* api);

} // namespace acquisition
