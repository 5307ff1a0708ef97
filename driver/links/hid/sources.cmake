# The USB HID transport: the controller with its hidapi/udev backend, the report envelope, and the USB
# link of the session. The in-process fake backend of the tests lives in tests/support.
list(APPEND VUX_CORE_SOURCES
  links/hid/HidBackend.h
  links/hid/HidapiBackend.cpp
  links/hid/ReportDescriptor.cpp links/hid/ReportDescriptor.h
  links/hid/HidCtl.cpp links/hid/HidCtl.h
  links/hid/UsbEnvelope.cpp links/hid/UsbEnvelope.h
  links/hid/UsbLink.cpp links/hid/UsbLink.h)

# The udev rule that gives the lab users the controllers' hidraw and USB-serial devices goes into the
# runtime folder with the programs.
configure_file(${PROJECT_SOURCE_DIR}/deploy/udev/60-quarnel.rules ${QUARNEL_RUNTIME_DIR}/60-quarnel.rules COPYONLY)
