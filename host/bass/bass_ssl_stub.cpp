// Stand-in for BASS's SSL add-on: any shared object of the target will do,
// since this library only writes it to disk for BASS to load.
extern "C" __attribute__((visibility("default"))) int BASS_SSL_StandIn() { return 1; }
