// A loadable library that is not the driver: it has none of the driver's exports.
extern "C" __attribute__((visibility("default"))) int unrelated_function(void) {
    return 42;
}
