/* vux_dll: driver library of the lab's testing-machine controllers.
 * The one public interface of the library, shared by quarnel and drvprobe.
 * bool8 is a byte (0 = false, any other value true); float32 is float; texts are zero-terminated and owned
 * by the library (valid until the next call that replaces them). Forces are in N, lengths in mm. */
#ifndef VUX_DLL_H
#define VUX_DLL_H

#include <stdint.h>

#if defined(VUX_DLL_BUILD)
#define VUX_API __attribute__((visibility("default")))
#else
#define VUX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

VUX_API uint8_t Dll_Init(void);
VUX_API uint8_t Dll_Free(void);
VUX_API float R_Load(void);
VUX_API float R_Posi(void);
VUX_API float R_Extn(void);
VUX_API float R_loadSpeed(void);
VUX_API float R_ReL(void);
VUX_API float R_ReH(void);
VUX_API float R_FM(void);
VUX_API uint8_t IsRefresh(void);
VUX_API const char* R_CtrlData(float diameter);
VUX_API void ToClear(void);
VUX_API void SetReadFM(uint8_t on);
VUX_API void SetReadSpeed(uint8_t on);
VUX_API void SetDebug(uint8_t on);
VUX_API void StartTest(void);
VUX_API void EndTest(void);
VUX_API const char* GetErrorStr(void);
VUX_API void SetTestParam(void);

/* Function types for hosts that bind the library at run time. */
typedef uint8_t (*vux_bool_fn)(void);
typedef float (*vux_float_fn)(void);
typedef const char* (*vux_ctrldata_fn)(float);
typedef const char* (*vux_text_fn)(void);
typedef void (*vux_void_fn)(void);
typedef void (*vux_switch_fn)(uint8_t);

#ifdef __cplusplus
}
#endif

#endif
