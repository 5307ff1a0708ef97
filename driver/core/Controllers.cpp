/*
 * Keeps one fixed row per controller kind: the names of its timer and links, and its status texts.
 * Rows are found by the DevType number, and ServesLink answers from a row's socket name and USB
 * flag.
 */
#include "Controllers.h"

namespace vux {

namespace {
constexpr ControllerLinks kControllers[] = {
    {Device::Mx4, "WNJ", "TM_WNJ", "Comm_WNJ", "CS_Lan", true, "普通万能机串口打开正常",
     "Open_Com_WNJ错误代码", "普通万能机串口打开错误:", "万能机网口打开正常",
     "万能机网口打开错误:", "万能机连接超时", "万能机USB连接超时"},
    {Device::Press, "YLJ", "TM_YLJ", "Comm_YLJ", nullptr, true, "普通压力机串口打开正常", nullptr,
     "普通压力机串口打开错误：", nullptr, nullptr, "压力机连接超时", "压力机USB连接超时"},
    {Device::Mx8, "Mx8", "TM_mx8", "Comm_mx8", "CS_mx8", false, "MX8万能机串口打开正常", nullptr,
     "MX8万能机串口打开错误:", "MX8网口打开正常", "MX8网口打开错误:", "万能机连接超时", nullptr},
};
} // namespace

// A linear search, so any DevType other than 1, 2 or 3 yields null, which callers must check.
const ControllerLinks* ControllerFor(int devType) {
    for (const ControllerLinks& c : kControllers)
        if (int(c.device) == devType) return &c;
    return nullptr;
}

bool ServesLink(const ControllerLinks& c, LinkKind kind) {
    switch (kind) {
    case LinkKind::Serial:
        return true;
    case LinkKind::Tcp:
        // The press row has no socket name, so it is refused over TCP.
        return c.socket != nullptr;
    case LinkKind::Usb:
        return c.usb;
    }
    return false;
}

} // namespace vux
