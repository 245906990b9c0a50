// A GStreamer plugin that holds the plugin scan of a first start: its init (run by the scan that
// makes a new plugin registry) returns only once the file named by TIRVASSO_SCAN_LATCH exists. It
// registers nothing. Loaded from GST_PLUGIN_PATH by the tests that need the scan held.
#include <gst/gst.h>

#include <unistd.h>

#include <cstdlib>

namespace {

gboolean HoldTheScan(GstPlugin*) {
    const char* latch = std::getenv("TIRVASSO_SCAN_LATCH");
    // Waits for the test's latch, not for any length of time: the test lets the scan go on.
    while (latch && *latch && access(latch, F_OK) != 0) usleep(10000);
    return TRUE;
}

}  // namespace

#define PACKAGE "tirvasso-tests"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tirvassostallingscan, "Holds the plugin scan until released", HoldTheScan,
                  "1.0", "LGPL", "tirvasso-tests", "https://example.org/tirvasso")
