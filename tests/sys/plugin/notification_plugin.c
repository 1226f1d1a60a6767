/* A notification plug-in for the plug-in tests: it records the values it is called with. */
#include <stdint.h>

static int32_t lastValue = -1;
static int calls = 0;

int32_t FireInTheHoleG(int32_t value) {
  lastValue = value;
  ++calls;
  return 12345;
}

int32_t PluginLastValue(void) { return lastValue; }
int PluginCalls(void) { return calls; }
