// The shared library is the driver core linked whole; its exports live in vux_exports.cpp.
