/*
 * Chooses the driver function table: the one installed with setDriverApi while set, otherwise a
 * static table of the linked library's exports built on first use.
 */
#include "DriverApi.h"

#include "vux_dll.h"

namespace acquisition {

namespace {
const DriverApi* g_api = nullptr;

// The exports of the linked vux_dll.so.
const DriverApi& linkedDriverApi() {
    static const DriverApi api{&::Dll_Init, &::Dll_Free,  &::R_Load,  &::R_loadSpeed, &::SetReadSpeed,
                               &::ToClear,  &::StartTest, &::EndTest, &::IsRefresh,   &::GetErrorStr};
    return api;
}
} // namespace

const DriverApi& driverApi() {
    return g_api ? *g_api : linkedDriverApi();
}

void setDriverApi(const DriverApi* api) {
    g_api = api;
}

} // namespace acquisition
