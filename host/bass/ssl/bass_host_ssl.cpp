// The host BASS's SSL add-on: HTTPS streams work only once the host BASS has
// loaded this library from the path given with option 64.
#define SSL_EXPORT extern "C" __attribute__((visibility("default")))

SSL_EXPORT int HostBassSsl_Version() { return 1; }
