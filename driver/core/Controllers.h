#pragma once
// The three controllers and the three links, as the settings number them, and what each controller's
// links are called and report: one row per controller, so no routine spells a controller by number.
#include <QString>
#include <cstdint>

namespace vux {

// Controller kinds (DevType) and links (LinkType).
enum class Device : int32_t { Mx4 = 1, Press = 2, Mx8 = 3 };
enum class LinkKind : int32_t { Serial = 1, Tcp = 2, Usb = 3 };

struct ControllerLinks {
    Device device;
    const char* name;       // WNJ, YLJ, Mx8: the controller in the names of its timer and links
    const char* pollTimer;  // TM_WNJ
    const char* serialPort; // Comm_WNJ
    const char* socket;     // CS_Lan; null: no TCP link
    bool usb;               // served over USB
    // [连接状态] texts of the opens: the success status, the failure key (null: 错误代码) and prefix.
    const char* serialOk;
    const char* serialFailKey;
    const char* serialFailPrefix;
    const char* socketOk;
    const char* socketFailPrefix;
    // Time-out texts of the supervision.
    const char* timeoutText;
    const char* usbTimeoutText;
};

// The row of a controller kind (DevType 1..3), or null.
const ControllerLinks* ControllerFor(int devType);
inline const ControllerLinks* ControllerFor(Device d) {
    return ControllerFor(int(d));
}

// Whether the controller is served over that link at all (the press over TCP and the MX8 over USB are
// not).
bool ServesLink(const ControllerLinks& c, LinkKind kind);

inline QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace vux
