// The host tests' application server as a loadable server library: loading it registers the
// test server as the local computer's server.
#include "tests/host/testserver.h"

extern "C" __attribute__((visibility("default"))) void VRemoteRegisterServers() {
    hosttest::RegisterTestServer();
}
